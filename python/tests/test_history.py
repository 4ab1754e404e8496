"""The drive's history, and the progress callback that runs on another thread while it comes in."""

import re
import threading

import pytest

import qvtdevice

# The golden drive's four events: E3:2C, 01, C4:05, 05.
EVENTS = [
    qvtdevice.HistoryRecord(index=0, number=3, mask=0x0004, data=0x2C, meaning="condition E3"),
    qvtdevice.HistoryRecord(index=1, number=12, mask=0x0800, data=0x00, meaning="code 01"),
    qvtdevice.HistoryRecord(index=2, number=10, mask=0x0200, data=0x05, meaning="code C4"),
    qvtdevice.HistoryRecord(index=3, number=5, mask=0x8000, data=0x00, meaning="code 05, not in the table"),
]

PACED = "--pace --seed 3 --history-events E3:2C,01,C4:05,05"


def test_the_history_is_its_records_oldest_first(drive):
    assert drive.history() == EVENTS
    assert drive.history() == EVENTS, "a second fetch reads the drive afresh"


def test_progress_comes_from_another_thread_up_to_the_total():
    calls = []

    def progress(done, total):
        calls.append((done, total, threading.get_ident()))

    with qvtdevice.open("sim", sim_options=PACED) as drive:
        # At 9600 baud the 168 records take about 1.9 s: several calls come in.
        assert drive.history(progress=progress) == EVENTS
    assert len(calls) >= 3, calls
    assert calls[-1][0] == calls[-1][1] > 0
    assert all(total == calls[-1][1] for _, total, _ in calls)
    assert [done for done, _, _ in calls] == sorted(done for done, _, _ in calls)
    assert all(thread != threading.get_ident() for _, _, thread in calls)


def test_progress_returning_false_stops_the_history():
    calls = []

    def progress(done, total):
        calls.append(done)
        return False

    with qvtdevice.open("sim", sim_options=PACED) as drive:
        with pytest.raises(qvtdevice.StoppedError) as stopped:
            drive.history(progress=progress)
        assert stopped.value.outcome is qvtdevice.Outcome.INTERRUPTED
        assert len(calls) == 1
        assert drive.history() == EVENTS, "the drive is in step after the stop"


class Cancelled(Exception):
    pass


def test_an_exception_in_progress_comes_out_of_history():
    calls = []

    def progress(done, total):
        calls.append(done)
        raise Cancelled(done)

    with qvtdevice.open("sim", sim_options=PACED) as drive:
        with pytest.raises(Cancelled):
            drive.history(progress=progress)
        assert len(calls) == 1
        assert drive.read(1005) == 1285


CALLS_FROM_PROGRESS = [
    # what progress does with its own drive
    ("close()", lambda d: d.close()),
    ("read()", lambda d: d.read(1005)),
    ("status()", lambda d: d.status()),
    ("history()", lambda d: d.history()),
    ("timeout", lambda d: setattr(d, "timeout", 200)),
]


@pytest.mark.parametrize("what, call", CALLS_FROM_PROGRESS, ids=[row[0] for row in CALLS_FROM_PROGRESS])
def test_the_drives_own_calls_from_progress_raise_instead_of_waiting_forever(what, call):
    # The history holds the drive until progress returns: such a call would wait for it for ever.
    seen = {}

    def progress(done, total):
        seen["closed"] = drive.closed
        seen["repr"] = repr(drive)
        call(drive)

    # Unpaced the records come at once; progress is still called, at the end, before history() returns.
    with qvtdevice.open("sim", sim_options=PACED.replace("--pace ", "")) as drive:
        refused = rf"^{re.escape(what)} from the progress callback of this drive's own history"
        with pytest.raises(RuntimeError, match=refused):
            drive.history(progress=progress)
        assert seen == {"closed": False, "repr": f"<qvtdevice.Drive on {drive.label}>"}
        assert not drive.closed
        assert drive.read(1005) == 1285, "the drive is open and in step"
        assert drive.timeout == 1000


def test_another_drive_is_free_to_use_from_progress():
    values = []
    with qvtdevice.open("sim", sim_options="--seed 3") as other:
        with qvtdevice.open("sim", sim_options=PACED.replace("--pace ", "")) as drive:
            assert drive.history(progress=lambda done, total: values.append(other.read(1005))) == EVENTS
    assert values and set(values) == {1285}
