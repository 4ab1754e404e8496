#!/usr/bin/python3
# Runs tools/check-layers on a copy of the tree (the files git knows of, committed or new) with one include
# planted at a time: an include against the layers must fail the check and be named by its file and line;
# an allowed one must pass. The copy without a planted include passes first, so a failure below is the
# planted line's.
import pathlib
import shutil
import subprocess
import sys
import tempfile

# (file to plant in, the include line, whether the check must refuse it). A file that does not exist is
# created: a new file counts before it is committed.
CASES = [
    ("gateway/Topics.cpp", '#include "link/IDeviceLink.h"', True),
    ("gateway/Gateway.h", "#include <protocol/ParameterTables.h>", True),
    ("gateway/Planted.h", '#include "portservice/PortService.h"', True),
    ("gateway/GatewayLoader.cpp", '#include "platform/LoadedModule.h"', True),
    ("python/binding/WriteFit.cpp", '#include "protocol/ParameterTables.h"', True),
    ("python/binding/Module.cpp", '#include "link/IDeviceLink.h"', True),
    ("python/binding/Raise.cpp", "#include <portservice/PortService.h>", True),
    ("python/binding/DriveHandle.h", '#include "platform/Registry.h"', True),
    ("tools/qvt/Register.cpp", '#include "platform/ServerRegistration.h"', True),
    ("tools/qvt/main.cpp", '#include "gateway/Gateway.h"', True),
    ("tools/qvt/Host.cpp", '#include "host/DriveFacts.h"', True),
    ("examples/Planted.cpp", '#include "platform/Environment.h"', True),
    # What the hosts may include.
    ("gateway/Topics.cpp", "#include <qvtdevice/Drive.h>", False),
    ("gateway/Topics.cpp", '#include "gateway/Payloads.h"', False),
    ("python/binding/Module.cpp", '#include "qvtdevice/Drive.h"', False),
    ("tools/qvt/Register.cpp", '#include "gateway/ServeCommand.h"', False),
    ("tools/qvt/Register.cpp", '#include "tools/qvt/Output.h"', False),
]


def copy_tree(source, target):
    listed = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard"],
                            capture_output=True, text=True, check=True, cwd=source).stdout.split("\n")
    for name in listed:
        if not name or not (source / name).is_file():
            continue
        (target / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(source / name, target / name)
    subprocess.run(["git", "init", "-q"], check=True, cwd=target)


def run_check(tree):
    result = subprocess.run([sys.executable, str(tree / "tools" / "check-layers")], capture_output=True,
                            text=True, cwd=tree)
    return result.returncode, result.stdout + result.stderr


def main():
    source = pathlib.Path(sys.argv[1]).resolve()
    failures = []
    with tempfile.TemporaryDirectory(prefix="check-layers-") as temp:
        tree = pathlib.Path(temp)
        copy_tree(source, tree)
        code, output = run_check(tree)
        if code != 0:
            print(f"the copy of the tree fails the check before anything is planted:\n{output}")
            return 1
        for name, include, refused in CASES:
            path = tree / name
            original = path.read_text(encoding="utf-8") if path.exists() else None
            # After the file's first line, where an include of a file's own header stands.
            lines = (original or "").splitlines(keepends=True)
            lines.insert(1 if lines else 0, include + "\n")
            path.write_text("".join(lines), encoding="utf-8")
            code, output = run_check(tree)
            line = 2 if original else 1
            named = f"{name}:{line}:" in output
            if refused and (code != 1 or not named):
                failures.append(f"{name} with {include}: not refused (exit {code}):\n{output}")
            if not refused and code != 0:
                failures.append(f"{name} with {include}: refused:\n{output}")
            if original is None:
                path.unlink()
            else:
                path.write_text(original, encoding="utf-8")
    for failure in failures:
        print(failure)
    print(f"{len(CASES) - len(failures)} of {len(CASES)} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
