"""Every way an operation fails comes out as the exception of its outcome, with the outcome, the
catalogue's text and the operation in its message."""

import os
import subprocess
import sys

import pytest

import qvtdevice

REFUSED_TEXT = "The drive refused the request or the request could not be made"

FAILURES = [
    # name, the virtual drive's options, timeout, operation, exception, outcome, text
    ("refused read", "--fault 1:refuse:46", 1000, lambda d: d.read(1005), qvtdevice.RefusedError,
     qvtdevice.Outcome.REFUSED, REFUSED_TEXT),
    ("refused write", "--fault 1:refuse:4A", 1000, lambda d: d.write(1020, 1), qvtdevice.RefusedError,
     qvtdevice.Outcome.REFUSED, REFUSED_TEXT),
    ("refused read back", "--fault 2:refuse:46", 1000, lambda d: d.write(1020, 4660, verify=True),
     qvtdevice.RefusedError, qvtdevice.Outcome.REFUSED, REFUSED_TEXT),
    ("bad check byte", "--fault 1:bad-check", 1000, lambda d: d.read(1005), qvtdevice.CheckError,
     qvtdevice.Outcome.CHECK_ERROR, "The reply was damaged on the line: its check byte was wrong"),
    ("no reply", "--fault 1:no-reply", 100, lambda d: d.read(1005), qvtdevice.NoReplyError,
     qvtdevice.Outcome.NO_REPLY, "The drive did not answer within the reply timeout"),
    ("ident no reply", "--fault-rate 1:no-reply", 100, lambda d: d.ident(), qvtdevice.NoReplyError,
     qvtdevice.Outcome.NO_REPLY, "The drive did not answer within the reply timeout"),
    ("status damaged", "--fault 1:bad-check", 1000, lambda d: d.status(), qvtdevice.CheckError,
     qvtdevice.Outcome.CHECK_ERROR, "check byte"),
    ("history no reply", "--fault 4:no-reply", 100, lambda d: d.history(), qvtdevice.NoReplyError,
     qvtdevice.Outcome.NO_REPLY, "reply timeout"),
]


@pytest.mark.parametrize("name, options, timeout, operation, error, outcome, text", FAILURES,
                         ids=[row[0] for row in FAILURES])
def test_each_outcome_raises_its_exception(name, options, timeout, operation, error, outcome, text):
    with qvtdevice.open("sim", timeout=timeout, sim_options=options) as drive:
        with pytest.raises(error) as raised:
            operation(drive)
        failure = raised.value
        assert type(failure) is error
        assert isinstance(failure, qvtdevice.DriveError)
        assert failure.outcome is outcome
        assert text in failure.text
        assert str(failure).endswith(f"outcome {int(outcome)}: {failure.text}")
        if "--fault-rate" not in options:
            # The drive answers again after the fault.
            drive.timeout = 1000
            assert drive.read(1000) == 0


def test_the_message_names_the_operation():
    with qvtdevice.open("sim", sim_options="--fault 1:refuse:46") as drive:
        with pytest.raises(qvtdevice.RefusedError, match=r"^read 1005: outcome 1: The drive refused"):
            drive.read(1005)


def test_a_parameter_the_drive_does_not_have_is_refused(drive):
    with pytest.raises(qvtdevice.RefusedError):
        drive.read(1128)
    assert drive.read(1005) == 1285


@pytest.mark.parametrize("port, says", [
    ("/dev/qvt-no-such-line", "/dev/qvt-no-such-line: no such device"),
    ("tcp://127.0.0.1:1", "tcp://127.0.0.1:1:"),
])
def test_a_port_that_does_not_open_raises_port_open_error(port, says):
    with pytest.raises(qvtdevice.PortOpenError) as raised:
        qvtdevice.open(port, timeout=200)
    assert raised.value.outcome is qvtdevice.Outcome.NOT_OPENED
    assert says in raised.value.text
    assert str(raised.value).startswith(f"open {port}: outcome -1: ")


@pytest.mark.parametrize("settings, says", [
    ({"think": 1001}, "the think time is 0 to 1000 ms, not 1001"),
    ({"think": -1}, "the think time is 0 to 1000 ms, not -1"),
    ({"lateness": 0}, "the lateness bound is 1 to 5000 ms, not 0"),
    ({"lateness": 5001}, "the lateness bound is 1 to 5000 ms, not 5001"),
    ({"rs485": "rts-on-send", "rs485_before": 1001}, "the RS-485 delay before send is 0 to 1000 ms, not 1001"),
    ({"rs485": "off", "rs485_after": 3}, "RS-485 delays need RS-485 direction control"),
    ({"rs485": "on"}, "rs485 is one of off, rts-on-send, rts-after-send, not 'on'"),
    ({"low_latency": "yes"}, "low_latency is one of auto, on, off, not 'yes'"),
])
def test_line_settings_beyond_their_bounds_are_invalid_values(settings, says):
    with pytest.raises(qvtdevice.InvalidValueError, match=says):
        qvtdevice.open("sim", **settings)


def test_a_port_text_that_names_no_port_is_an_invalid_value():
    with pytest.raises(qvtdevice.InvalidValueError, match="'LPT1' is not a port"):
        qvtdevice.open("LPT1")


def _open_sim_in_a_new_process(registry):
    """The modules are registered on a process's first open: a process of its own, with this registry."""
    script = "import qvtdevice\nwith qvtdevice.open('sim') as drive: print(drive.ident().variant)"
    env = dict(os.environ, QVT_REGISTRY=str(registry))
    return subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, timeout=60)


def test_without_the_modules_registered_the_build_tree_registers_its_own(tmp_path):
    run = _open_sim_in_a_new_process(tmp_path / "empty.reg")
    assert (run.returncode, run.stdout) == (0, "QVT9\n"), run.stderr
    registry = (tmp_path / "empty.reg").read_text()
    assert os.environ["QVT_PORTSERVICE_MODULE"] in registry and os.environ["QVT_DEVICE_MODULE"] in registry


def test_when_the_modules_cannot_be_registered_the_line_does_not_open(tmp_path):
    # The registry file's folder is a file: nothing can be written there.
    (tmp_path / "not-a-folder").write_text("")
    run = _open_sim_in_a_new_process(tmp_path / "not-a-folder" / "registry.reg")
    assert run.returncode != 0
    assert "PortOpenError" in run.stderr and "cannot create the object QvtDevice.Qvt.1" in run.stderr
    assert "register them with qvt register" in run.stderr
