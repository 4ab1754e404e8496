# The names of qvtdevice as editors and type checkers see them.
import os
import types
from typing import Callable, List, Literal, Optional, Tuple, Type, Union

from ._types import CheckError as CheckError
from ._types import DriveError as DriveError
from ._types import HistoryRecord as HistoryRecord
from ._types import Ident as Ident
from ._types import InvalidValueError as InvalidValueError
from ._types import NoReplyError as NoReplyError
from ._types import Outcome as Outcome
from ._types import Port as Port
from ._types import PortOpenError as PortOpenError
from ._types import RefusedError as RefusedError
from ._types import Status as Status
from ._types import StatusFlag as StatusFlag
from ._types import StoppedError as StoppedError
from ._types import VerifyError as VerifyError

__version__: str

Member = Literal["auto", "byte", "word", "int", "dword", "float"]

class Drive:
    """One drive on one line. close(), the end of a with block, or collection releases the line."""

    def read(self, number: int, sub: int = 0, *, as_: Union[None, Member, Type[int], Type[float]] = None
             ) -> Union[int, float]:
        """The parameter's value. as_: None or "auto" reads through Par in the type the drive's number has
        (an int, or a float for a float parameter); "byte", "word", "int", "dword", "float" through that
        member; float as "float"; int as "auto", always given as an int (a float truncated toward zero)."""
        ...
    def write(self, number: int, value: Union[int, float], sub: int = 0, *,
              as_: Union[None, Member, Type[int], Type[float]] = None, verify: bool = False) -> None:
        """Writes the value: a float through ParFloat, an int through the member its number and value
        call for, unless as_ names one. A value that does not fit raises InvalidValueError before
        anything is sent; verify reads it back and raises VerifyError on another value."""
        ...
    def ident(self) -> Ident: ...
    def status(self) -> Status: ...
    def history(self, *, progress: Optional[Callable[[int, int], Optional[bool]]] = None
                ) -> List[HistoryRecord]:
        """The records that hold an event, oldest place first. progress(done, total) is called from
        another thread while the records come in; returning False stops (StoppedError), an exception it
        raises stops the history and comes out of this call."""
        ...
    def close(self) -> None: ...
    @property
    def closed(self) -> bool: ...
    @property
    def label(self) -> str:
        """What the line is: "COM8 -> /dev/pts/3"."""
        ...
    timeout: int  # the reply timeout in milliseconds, 1 to 65535
    address: int  # the drive's address
    broadcast: bool  # address every drive on the line
    def __enter__(self) -> "Drive": ...
    def __exit__(self, kind: Optional[Type[BaseException]], error: Optional[BaseException],
                 trace: Optional[types.TracebackType]) -> None: ...

def open(port: str, *, timeout: int = 1000, address: Optional[int] = None, broadcast: bool = False,
         trace: Union[None, str, os.PathLike[str]] = None, sim_options: Optional[str] = None,
         think: Optional[int] = None, lateness: Optional[int] = None) -> Drive:
    """Opens the drive on port: COMn, COM:n, a device path, tcp://host:port, or "sim" for a virtual drive
    of its own (sim_options as qvt-sim takes them). think (0 to 1000 ms) and lateness (1 to 5000 ms) are
    the line's settings for the port service: the longest the drive takes between the end of one reply
    and the start of the next, and how late a reply may come at most; None keeps the port's own mapping
    or the port service's defaults. Raises PortOpenError when the line does not open."""
    ...

def ports() -> List[Port]:
    """The machine's serial ports."""
    ...
