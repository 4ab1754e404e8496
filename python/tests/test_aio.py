"""qvtdevice.aio: the drive's calls awaited, made in order by the drive's own worker thread, and what a
cancelled call does and does not do."""

import asyncio
import threading

import pytest

import qvtdevice
import qvtdevice.aio

from conftest import DRIVE, SimLine

PACED = "--pace " + DRIVE
READ_1005 = "put 05 00 00 05"


def run(coroutine):
    return asyncio.run(asyncio.wait_for(coroutine, timeout=60))


def puts(trace):
    return [line.split(" ", 1)[1] for line in trace.read_text().splitlines() if " put " in line]


def test_a_drive_in_async_with_answers_as_the_blocking_one_and_closes():
    async def main():
        async with qvtdevice.aio.open("sim", sim_options=DRIVE) as drive:
            assert drive.label.startswith("sim -> /dev/pts/") and not drive.closed
            ident = await drive.ident()
            status = await drive.status()
            await drive.write(1020, 4660, verify=True)
            value = await drive.read(1020)
            history = await drive.history()
        assert drive.closed
        with pytest.raises(ValueError, match="closed"):
            await drive.read(1005)
        return ident, status, value, history

    ident, status, value, history = run(main())
    with qvtdevice.open("sim", sim_options=DRIVE) as blocking:
        assert (ident, status, history) == (blocking.ident(), blocking.status(), blocking.history())
    assert value == 4660


def test_failures_come_out_as_the_exceptions_of_the_blocking_drive():
    async def main():
        with pytest.raises(qvtdevice.PortOpenError):
            await qvtdevice.aio.open("/dev/qvt-no-such-line")
        drive = await qvtdevice.aio.open("sim", sim_options=DRIVE)
        try:
            with pytest.raises(qvtdevice.RefusedError):
                await drive.read(1128)
            with pytest.raises(qvtdevice.InvalidValueError):
                await drive.write(1020, float("nan"))
            with pytest.raises(qvtdevice.InvalidValueError):
                await drive.configure(address=256)
            await drive.configure(timeout=300, address=3)
            assert await drive.read(1005) == 1285
        finally:
            await drive.close()
            await drive.close()

    run(main())


def test_calls_made_together_reach_the_line_in_the_order_they_were_made(tmp_path):
    trace = tmp_path / "frames"

    async def main():
        async with qvtdevice.aio.open("sim", trace=trace, sim_options=DRIVE) as drive:
            return await asyncio.gather(drive.write(1020, 1), drive.read(1020), drive.write(1020, 2),
                                        drive.read(1020), drive.write(1020, 3))

    assert run(main()) == [None, 1, None, 2, None]
    assert puts(trace)[-5:] == ["put 94 01 00 95", "put 14 00 00 14", "put 94 02 00 96", "put 14 00 00 14",
                                "put 94 03 00 97"]


def test_the_loop_runs_on_while_calls_wait_and_two_drives_work_side_by_side():
    # A paced history takes about 1.9 s on its line; meanwhile a second paced drive reads and the loop
    # ticks. Calls made on the loop's own thread would hold both up until the history ended.
    async def main():
        async with qvtdevice.aio.open("sim", sim_options=PACED) as slow, \
                qvtdevice.aio.open("sim", sim_options=PACED) as other:
            history = asyncio.ensure_future(slow.history())
            reads = 0
            while not history.done():
                assert await other.read(1005) == 1285
                reads += 1
            return len(await history), reads

    records, reads = run(main())
    assert records == 4
    assert reads >= 20, reads


def test_a_cancelled_call_under_way_runs_to_its_end_and_one_not_begun_is_never_made(tmp_path):
    trace = tmp_path / "frames"

    async def main():
        async with qvtdevice.aio.open("sim", trace=trace, sim_options=PACED) as drive:
            before = await drive.read(1020)
            started = asyncio.Event()
            loop = asyncio.get_running_loop()
            history = asyncio.ensure_future(
                drive.history(progress=lambda done, total: loop.call_soon_threadsafe(started.set)))
            write = asyncio.ensure_future(drive.write(1020, 77))
            await started.wait()
            history.cancel()
            write.cancel()
            for task in (history, write):
                with pytest.raises(asyncio.CancelledError):
                    await task
            # The next call waits for the history under way and finds the drive in step.
            return await drive.read(1005), await drive.read(1020) == before

    assert run(main()) == (1285, True)
    sent = puts(trace)
    assert not any(line.startswith("put 94 ") for line in sent), "the cancelled write reached the drive"
    # The header's request and each of the 168 records' went out before the first read.
    assert sum(1 for line in sent[:sent.index(READ_1005)] if line.startswith("put 7E 7F ")) == 1 + 168


def test_close_in_a_cancelled_task_still_releases_the_line():
    # The close waits behind a paced history when its task is cancelled: it is made all the same.
    line = SimLine(*PACED.split())
    try:
        async def main():
            drive = await qvtdevice.aio.open(line.path)
            history = asyncio.ensure_future(drive.history())
            await asyncio.sleep(0.1)
            closing = asyncio.ensure_future(drive.close())
            await asyncio.sleep(0)
            closing.cancel()
            with pytest.raises(asyncio.CancelledError):
                await closing
            assert drive.closed
            assert len(await history) == 4
            await drive.close()  # waits for the close already under way

        run(main())
        qvtdevice.open(line.path).close()
    finally:
        line.stop()


def test_each_drive_has_a_worker_thread_of_its_own():
    seen = set()

    async def main():
        async with qvtdevice.aio.open("sim", sim_options=DRIVE) as one, \
                qvtdevice.aio.open("sim", sim_options=DRIVE) as two:
            for drive in (one, two, one, two):
                await drive.history(progress=lambda done, total: None)
                seen.add((drive, await drive._call(threading.get_ident)))
        return one, two

    one, two = run(main())
    threads = {drive: {thread for d, thread in seen if d is drive} for drive in (one, two)}
    assert len(threads[one]) == len(threads[two]) == 1
    assert threads[one] != threads[two] and threading.get_ident() not in threads[one] | threads[two]


def test_ports_lists_the_machines_serial_ports():
    assert run(qvtdevice.aio.ports()) == qvtdevice.ports()
