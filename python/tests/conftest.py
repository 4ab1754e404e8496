"""The suite's drive set-up: the object and the port service registered in a registry file of the
suite's own, and virtual drives started on pseudo-terminals for the cases that need a line of their own.
The test command (ctest) names the programs and modules of the build tree in the environment."""

import os
import pathlib
import select
import subprocess

import pytest

import qvtdevice

# The drive of the qvt command's golden files: a fixed seed, four events in the history, condition E3.
DRIVE = "--seed 3 --history-events E3:2C,01,C4:05,05 --condition E3"


def _program(name):
    value = os.environ.get(name)
    if not value:
        pytest.exit(f"{name} is not set: run the suite through ctest", returncode=2)
    return value


@pytest.fixture(scope="session", autouse=True)
def registry(tmp_path_factory):
    """Registers both modules in a fresh registry file, and keeps the user's settings out of the runs."""
    path = tmp_path_factory.mktemp("registry") / "registry.reg"
    os.environ["QVT_REGISTRY"] = str(path)
    for name in [n for n in os.environ if n.startswith("QVT_PORT_") or n in ("QVT_PORT", "QVT_PORTS_FILE", "QVT_TRACE")]:
        del os.environ[name]
    for module in ("QVT_DEVICE_MODULE", "QVT_PORTSERVICE_MODULE"):
        subprocess.run([_program("QVT_REGSVR_PROGRAM"), _program(module)], check=True, stdout=subprocess.DEVNULL)
    _program("QVT_SIM_PROGRAM")
    return path


class SimLine:
    """qvt-sim on a pseudo-terminal of its own; it stops when its standard input closes."""

    def __init__(self, *options):
        self.process = subprocess.Popen([os.environ["QVT_SIM_PROGRAM"], "--exit-on-stdin-eof", *options],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        ready, _, _ = select.select([self.process.stdout], [], [], 10)
        if not ready:
            self.stop()
            raise RuntimeError("the virtual drive printed no line in 10 s")
        self.path = self.process.stdout.readline().decode().strip()
        if not pathlib.Path(self.path).exists():
            self.stop()
            raise RuntimeError(f"the virtual drive gave no line: {self.path!r}")

    def stop(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


@pytest.fixture
def sim_line():
    """A virtual drive on a pseudo-terminal: its path, for qvtdevice.open(path)."""
    line = SimLine(*DRIVE.split())
    yield line.path
    line.stop()


@pytest.fixture
def drive():
    """The golden drive, started for this case alone through the port "sim"."""
    with qvtdevice.open("sim", sim_options=DRIVE) as opened:
        yield opened
