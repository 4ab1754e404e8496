"""The line: released at the end of a with block, by close() and when the drive is collected; and two\ndrives on two lines in two threads, waiting on their lines at the same time."""

import gc
import threading
import time

import pytest

import qvtdevice


def test_the_with_block_releases_the_line(sim_line):
    with qvtdevice.open(sim_line) as drive:
        assert drive.read(1005) == 1285
        with pytest.raises(qvtdevice.PortOpenError, match="held"):
            qvtdevice.open(sim_line)
    assert drive.closed
    with pytest.raises(ValueError, match="closed"):
        drive.read(1005)
    with qvtdevice.open(sim_line) as again:
        assert again.read(1005) == 1285


def test_a_line_with_its_settings_opens_and_answers(sim_line):
    # The port service refuses an endpoint text it cannot read: the line opening shows the settings it
    # was given are well formed.
    with qvtdevice.open(sim_line, think=20, lateness=1500) as drive:
        assert drive.read(1005) == 1285
    with qvtdevice.open("sim", think=0) as drive:
        assert drive.read(1005) == 1285


def test_a_line_behind_an_adapter_that_echoes_reads_the_drive_not_the_copy():
    # Register 0 holds 0: its reply reads the same as the request, and must still come from the drive.
    for echo in ("auto", "on"):
        with qvtdevice.open("sim", sim_options="--pace --echo --think 5", echo=echo) as drive:
            assert [drive.read(1005), drive.read(1000), drive.read(1006)] == [1285, 0, 1536]
    with pytest.raises(qvtdevice.InvalidValueError, match="echo"):
        qvtdevice.open("sim", echo="yes")


def test_what_the_adapters_driver_does_not_take_refuses_the_line_and_says_why(sim_line):
    # A pseudo-terminal's driver has neither RS-485 direction control nor low latency; asked by default,
    # low latency is only asked of a USB adapter.
    with qvtdevice.open(sim_line, low_latency="auto", rs485="off") as drive:
        assert drive.read(1005) == 1285
    for settings, says in (({"rs485": "rts-on-send", "rs485_after": 2}, "does not take RS-485 direction control"),
                           ({"low_latency": "on"}, "the driver refused low latency")):
        with pytest.raises(qvtdevice.PortOpenError, match=says):
            qvtdevice.open(sim_line, **settings)


def test_an_exception_in_the_with_block_releases_the_line(sim_line):
    with pytest.raises(qvtdevice.RefusedError):
        with qvtdevice.open(sim_line) as drive:
            drive.read(1128)
    assert drive.closed
    qvtdevice.open(sim_line).close()


def test_close_and_collection_release_the_line(sim_line):
    drive = qvtdevice.open(sim_line)
    drive.close()
    drive.close()
    assert repr(drive) == "<qvtdevice.Drive, closed>"
    drive = qvtdevice.open(sim_line)
    assert drive.read(1005) == 1285
    del drive
    gc.collect()
    with qvtdevice.open(sim_line) as drive:
        assert drive.read(1005) == 1285


def test_two_drives_in_two_threads_wait_on_their_lines_together():
    # One thread fetches the history of a paced drive (about 1.9 s on the line); the other reads from a
    # second paced drive meanwhile, about 11 ms a read. Were the interpreter held while a call waits on
    # its line, the second thread could run no Python at all inside the history's call.
    history_call = {}
    read_times = []
    failures = []
    ready = threading.Barrier(2)
    fetching = threading.Event()

    def fetch_history():
        try:
            with qvtdevice.open("sim", sim_options="--pace --history-fill 12") as drive:
                ready.wait(timeout=30)
                history_call["began"] = time.monotonic()
                fetching.set()
                history_call["records"] = len(drive.history())
                history_call["ended"] = time.monotonic()
        except Exception as failure:  # noqa: BLE001 - reported below
            failures.append(failure)
            ready.abort()
            fetching.set()

    def read_meanwhile():
        try:
            with qvtdevice.open("sim", sim_options="--pace --seed 3") as drive:
                ready.wait(timeout=30)
                fetching.wait(timeout=30)
                for _ in range(30):
                    assert drive.read(1005) == 1285
                    read_times.append(time.monotonic())
        except Exception as failure:  # noqa: BLE001 - reported below
            failures.append(failure)
            ready.abort()

    threads = [threading.Thread(target=fetch_history), threading.Thread(target=read_meanwhile)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=60)
    assert not failures, failures
    assert history_call["records"] == 12
    inside = [t for t in read_times if history_call["began"] < t < history_call["ended"]]
    assert len(inside) >= 20, f"{len(inside)} of {len(read_times)} reads came in while the history was fetched"


def test_one_drive_shared_by_two_threads_takes_one_call_at_a_time(drive):
    # The drive's own lock: every read of both threads succeeds, none interleaves with another's frames.
    results = []

    def run():
        results.extend(drive.read(1005) for _ in range(50))

    threads = [threading.Thread(target=run) for _ in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=60)
    assert results == [1285] * 100
