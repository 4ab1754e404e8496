"""qvtdevice for asyncio: the same drive, its calls awaited.

    import asyncio
    import qvtdevice.aio

    async def main():
        async with qvtdevice.aio.open("COM3", timeout=500) as drive:
            print(await drive.ident())
            await drive.write(1020, 4660, verify=True)
            print(await drive.read(1020))

    asyncio.run(main())

Each drive has one worker thread of its own, from open to close: it makes the blocking calls of
qvtdevice.Drive one after the other, in the order they were made, while the event loop runs on. Calls on
one drive therefore never overlap and keep their order; calls on two drives run side by side. The
results and the exceptions are those of qvtdevice.Drive.

Cancelling a task that awaits a call (task.cancel(), asyncio.timeout, Ctrl-C under asyncio.run) raises
CancelledError in it at once, but the drive cannot be stopped in the middle of an operation: a call that
had not begun is never made; the call under way runs to its end on the worker thread (a read or write
within the reply timeout of each of its exchanges, a history to the end of its transfer, about 1.6 s at
9600 baud), its result or failure is dropped, and the drive's next call waits for it. A cancelled write
may thus have reached the drive: read the value back when it matters. close() is never cancelled half
way: it waits for the call under way and closes the line, even when the task awaiting it is cancelled.
"""

import asyncio
import concurrent.futures
import functools
import os
from typing import Any, Callable, List, Optional, Type, Union

from . import _qvtdevice
from ._types import HistoryRecord, Ident, Port, Status

__all__ = ["Drive", "open", "ports"]


class Drive:
    """One drive on one line, for asyncio: qvtdevice.aio.open() makes it. Each call is awaited and made
    by the drive's own worker thread, in the order the calls were made."""

    def __init__(self, drive: _qvtdevice.Drive, worker: concurrent.futures.ThreadPoolExecutor):
        self._drive = drive
        self._worker = worker
        self._label = drive.label
        self._closing: Optional[asyncio.Future] = None

    async def _call(self, function: Callable[..., Any], *args: Any, **options: Any) -> Any:
        if self._closing is not None:
            raise ValueError("the drive is closed")
        loop = asyncio.get_running_loop()
        return await loop.run_in_executor(self._worker, functools.partial(function, *args, **options))

    async def read(self, number: int, sub: int = 0, *, kind: Union[None, str, Type[int], Type[float]] = None,
                   as_: Union[None, str, Type[int], Type[float]] = None) -> Union[int, float]:
        """The parameter's value, as qvtdevice.Drive.read gives it."""
        return await self._call(self._drive.read, number, sub, kind=kind, as_=as_)

    async def read_many(self, numbers, *, kind: Union[None, str, Type[int], Type[float]] = None,
                        as_: Union[None, str, Type[int], Type[float]] = None) -> dict:
        """Each number's value or the exception of its read, as qvtdevice.Drive.read_many gives them."""
        return await self._call(self._drive.read_many, numbers, kind=kind, as_=as_)

    async def write(self, number: int, value: Union[int, float], sub: int = 0, *,
                    kind: Union[None, str, Type[int], Type[float]] = None,
                    as_: Union[None, str, Type[int], Type[float]] = None, verify: bool = False) -> None:
        """Writes the value, as qvtdevice.Drive.write does: a value that does not fit raises
        InvalidValueError before anything is sent."""
        await self._call(self._drive.write, number, value, sub, kind=kind, as_=as_, verify=verify)

    async def ident(self) -> Ident:
        """The drive's identification."""
        return await self._call(self._drive.ident)

    async def status(self) -> Status:
        """The drive's status word and the name of each bit set in it."""
        return await self._call(self._drive.status)

    async def history(self, *, progress: Optional[Callable[[int, int], Optional[bool]]] = None
                      ) -> List[HistoryRecord]:
        """The records that hold an event, oldest place first. progress(done, total) is called as for
        qvtdevice.Drive.history, from another thread than the event loop's: hand work to the loop with
        loop.call_soon_threadsafe."""
        return await self._call(self._drive.history, progress=progress)

    async def configure(self, *, timeout: Optional[int] = None, address: Optional[int] = None,
                        broadcast: Optional[bool] = None) -> None:
        """Sets those given of the reply timeout (ms), the drive's address (0 to 255) and broadcast, in
        that order and in turn with the drive's calls. A value beyond its bounds raises InvalidValueError
        and leaves it and those after it as they were."""

        def apply() -> None:
            if timeout is not None:
                self._drive.timeout = timeout
            if address is not None:
                self._drive.address = address
            if broadcast is not None:
                self._drive.broadcast = broadcast

        await self._call(apply)

    async def close(self) -> None:
        """Waits for the call under way, then releases the line; later calls raise ValueError. Closing
        twice is harmless; cancelling the task that awaits it does not keep the line open."""
        if self._closing is None:
            loop = asyncio.get_running_loop()
            self._closing = loop.run_in_executor(self._worker, self._drive.close)
            self._closing.add_done_callback(lambda _: self._worker.shutdown(wait=False))
        await asyncio.shield(self._closing)

    @property
    def closed(self) -> bool:
        """True once close() was called."""
        return self._closing is not None

    @property
    def label(self) -> str:
        """What the line is, as the port was given: "COM3 -> /dev/ttyUSB0", "/dev/ttyUSB0", "sim -> /dev/pts/3"."""
        return self._label

    async def __aenter__(self) -> "Drive":
        return self

    async def __aexit__(self, *exception: Any) -> None:
        await self.close()

    def __repr__(self) -> str:
        return f"<qvtdevice.aio.Drive{', closed' if self.closed else ''} on {self._label}>"


class _Opening:
    """What open() gives: await it for the drive, or enter it with async with."""

    def __init__(self, port: str, options: dict):
        self._port = port
        self._options = options
        self._drive: Optional[Drive] = None

    async def _open(self) -> Drive:
        # The drive's worker thread opens the line too.
        worker = concurrent.futures.ThreadPoolExecutor(max_workers=1, thread_name_prefix="qvtdevice")
        opening = worker.submit(_qvtdevice.open, self._port, **self._options)
        try:
            blocking = await asyncio.wrap_future(opening)
        except asyncio.CancelledError:
            # An open under way cannot be called back: the line is closed again as soon as it is open.
            opening.add_done_callback(_close_once_open)
            worker.shutdown(wait=False)
            raise
        except BaseException:
            worker.shutdown(wait=False)
            raise
        return Drive(blocking, worker)

    def __await__(self):
        return self._open().__await__()

    async def __aenter__(self) -> Drive:
        self._drive = await self._open()
        return self._drive

    async def __aexit__(self, *exception: Any) -> None:
        await self._drive.close()


def _close_once_open(opening: concurrent.futures.Future) -> None:
    if not opening.cancelled() and opening.exception() is None:
        opening.result().close()


def open(port: str, *, timeout: int = 1000, address: Optional[int] = None, broadcast: bool = False,
         trace: Union[None, str, "os.PathLike[str]"] = None, sim_options: Optional[str] = None,
         think: Optional[int] = None, lateness: Optional[int] = None, echo: Optional[str] = None,
         low_latency: Optional[str] = None, rs485: Optional[str] = None, rs485_before: Optional[int] = None,
         rs485_after: Optional[int] = None) -> _Opening:
    """Opens the drive on port, with the settings of qvtdevice.open: "async with qvtdevice.aio.open(port)
    as drive" closes it at the end of the block, "drive = await qvtdevice.aio.open(port)" leaves that to
    drive.close(). Raises PortOpenError when the line does not open."""
    return _Opening(port, dict(timeout=timeout, address=address, broadcast=broadcast, trace=trace,
                               sim_options=sim_options, think=think, lateness=lateness,
                               echo=echo, low_latency=low_latency, rs485=rs485, rs485_before=rs485_before,
                               rs485_after=rs485_after))


async def ports() -> List[Port]:
    """The machine's serial ports, listed in another thread."""
    return await asyncio.to_thread(_qvtdevice.ports)
