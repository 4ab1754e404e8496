"""Ctrl-C during a call that waits on the line: KeyboardInterrupt comes out of the call itself at once,
the call cancelled (long before its timeout, or the history's end), and the drive is in step for the next
call: a reply still owed to the cancelled request is never taken for the next one's. Each case runs in a
Python process of its own, which gets the SIGINT a terminal would send it."""

import json
import os
import subprocess
import sys
import textwrap

import pytest

CHILD = textwrap.dedent("""
    import json, os, pathlib, signal, sys, threading, time
    import qvtdevice

    scenario, trace = sys.argv[1], pathlib.Path(sys.argv[2])

    sent_at = []

    def interrupt():
        sent_at.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    def interrupt_once_sent(frame):
        # Ctrl-C once the request is on the line: the call is then waiting for its reply.
        def watch():
            while frame not in (trace.read_text() if trace.exists() else ""):
                time.sleep(0.005)
            interrupt()
        threading.Thread(target=watch, daemon=True).start()

    report = {"result": "none"}
    if scenario == "read without reply":
        drive = qvtdevice.open("sim", timeout=3000, trace=trace,
                               sim_options="--seed 3 --history-events E3:2C,01 --fault 1:no-reply")
        call = lambda: drive.read(1005)
        interrupt_once_sent("put 05 00 00 05")
    elif scenario == "read with a slow reply":
        drive = qvtdevice.open("sim", timeout=3000, trace=trace,
                               sim_options="--seed 3 --history-events E3:2C,01 --turnaround 1000")
        call = lambda: drive.read(1005)
        interrupt_once_sent("put 05 00 00 05")
    else:
        drive = qvtdevice.open("sim", trace=trace, sim_options="--pace --seed 3 --history-events E3:2C,01")
        calls = []
        def progress(done, total):
            calls.append(done)
            if len(calls) == 1:
                interrupt()
        call = lambda: drive.history(progress=progress)
    try:
        report["result"] = repr(call())
        report["raised"] = None
    except BaseException as error:
        report["raised"] = type(error).__name__
        report["after"] = time.monotonic() - sent_at[0]
    report["then"] = drive.read(1005)
    if scenario != "read with a slow reply":  # a second a frame there
        report["history"] = len(drive.history())
    drive.close()
    print(json.dumps(report))
""")


@pytest.mark.parametrize("scenario", ["read without reply", "read with a slow reply", "history with progress"])
def test_ctrl_c_raises_keyboard_interrupt_from_the_call_and_leaves_the_drive_in_step(scenario, tmp_path):
    done = subprocess.run([sys.executable, "-c", CHILD, scenario, str(tmp_path / "frames")], env=os.environ,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    report = json.loads(done.stdout)
    # Within a fraction of the 3 s timeout, of the slow reply's second, and of the 1.6 s the whole history
    # takes at 9600 baud.
    assert report.pop("after") < 0.5
    expected = {"result": "none", "raised": "KeyboardInterrupt", "then": 1285, "history": 2}
    if scenario == "read with a slow reply":
        del expected["history"]
    assert report == expected
    if scenario == "history with progress":
        # The transfer stopped where it was: not all of the header's and 168 records' requests went out
        # before the read's.
        lines = (tmp_path / "frames").read_text().splitlines()
        puts = [line.split(" ", 1)[1] for line in lines if " put " in line]
        first_read = puts.index("put 05 00 00 05")
        assert 1 <= sum(1 for p in puts[:first_read] if p.startswith("put 7E 7F ")) < 1 + 168
