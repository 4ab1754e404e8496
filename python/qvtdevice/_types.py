"""What the drive's operations give back and how they fail: plain Python, so that the native part only
fills these in and editors see them as they are."""

import dataclasses
import enum
from typing import List, Optional, Tuple


class Outcome(enum.IntEnum):
    """What came of an operation: the drive's outcome codes, and the library's own below zero."""

    SUCCESS = 0
    REFUSED = 1  # the drive refused the request
    CHECK_ERROR = 3  # the reply's check byte was wrong, or the bytes made no frame
    NO_REPLY = 111  # no reply within the timeout
    NOT_OPENED = -1  # the line did not open or was lost, or the object could not be created
    INVALID = -2  # refused before anything was sent: a value that does not fit
    MISMATCH = -3  # a verified write read back another value
    INTERRUPTED = -4  # the progress callback asked to stop
    CANCELLED = -5  # the call was cancelled (Ctrl-C raises KeyboardInterrupt in its place)


class DriveError(Exception):
    """An operation that did not succeed: its outcome, the outcome's text (from the error catalogue, or
    why the line did not open) and the object member's HRESULT."""

    def __init__(self, outcome: int, text: str, result: int = 0, operation: str = ""):
        super().__init__(outcome, text)
        try:
            self.outcome = Outcome(outcome)
        except ValueError:
            self.outcome = outcome
        self.text = text
        self.result = result
        self.operation = operation

    def __str__(self) -> str:
        where = f"{self.operation}: " if self.operation else ""
        return f"{where}outcome {int(self.outcome)}: {self.text}"


class RefusedError(DriveError):
    """The drive refused the request (outcome 1)."""


class CheckError(DriveError):
    """The reply's check byte was wrong (outcome 3)."""


class NoReplyError(DriveError):
    """The drive did not answer within the reply timeout (outcome 111)."""


class PortOpenError(DriveError):
    """The line did not open or was lost (a TCP server that closed the connection: the next call opens it
    again), or the object or the port service could not be created."""


class InvalidValueError(DriveError, ValueError):
    """A value or setting refused before anything was sent: an int that does not fit the member, the
    number's width or its bit field, a float that is not whole for a number that holds an integer, NaN or
    an infinity, a drive address beyond 0 to 255, a timeout or line setting beyond its bounds."""


class VerifyError(DriveError):
    """A verified write read back another value than the one written."""


class StoppedError(DriveError):
    """The history's progress callback returned False."""


_ERRORS = {
    Outcome.REFUSED: RefusedError,
    Outcome.CHECK_ERROR: CheckError,
    Outcome.NO_REPLY: NoReplyError,
    Outcome.NOT_OPENED: PortOpenError,
    Outcome.INVALID: InvalidValueError,
    Outcome.MISMATCH: VerifyError,
    Outcome.INTERRUPTED: StoppedError,
}


def _error(outcome: int, text: str, result: int, operation: str) -> DriveError:
    """The exception for an outcome; the native part raises what this gives."""
    return _ERRORS.get(outcome, DriveError)(outcome, text, result, operation)


class StatusFlag(enum.IntFlag):
    """The bits of the drive's status (65001)."""

    E1 = 0x00000001
    E2 = 0x00000002
    E3 = 0x00000004
    E4 = 0x00000008
    E5 = 0x00000010
    E6 = 0x00000020
    EC = 0x00000040
    ED = 0x00000080
    EE = 0x00000100
    IDLE = 0x00000200  # the status register's data word was 0
    UNKNOWN_CODE = 0x00008000  # the reply carried a code byte of no known condition
    IDLE_A = 0x00100000  # IDLE, on a QVTa drive


_CONDITIONS = (StatusFlag.E1 | StatusFlag.E2 | StatusFlag.E3 | StatusFlag.E4 | StatusFlag.E5 | StatusFlag.E6
               | StatusFlag.EC | StatusFlag.ED | StatusFlag.EE | StatusFlag.UNKNOWN_CODE)


@dataclasses.dataclass(frozen=True)
class Ident:
    """The drive's identification."""

    variant: str  # QVT5, QVT9 or QVTa
    firmware_series: int
    firmware_revision: int
    history_size: int  # records in the drive's history


@dataclasses.dataclass(frozen=True)
class Status:
    """The drive's status word and the name of each bit set in it, lowest first."""

    bits: int
    conditions: Tuple[str, ...]

    @property
    def flags(self) -> StatusFlag:
        return StatusFlag(self.bits)

    @property
    def idle(self) -> bool:
        return bool(self.bits & (StatusFlag.IDLE | StatusFlag.IDLE_A))

    @property
    def condition(self) -> bool:
        """True when the drive reports a condition."""
        return bool(self.bits & _CONDITIONS)

    def __contains__(self, flag) -> bool:
        if isinstance(flag, str):
            return flag in self.conditions
        return bool(self.bits & flag) and (self.bits & flag) == flag


@dataclasses.dataclass(frozen=True)
class HistoryRecord:
    """One record of the drive's history that holds an event."""

    index: int  # its place in the drive's history
    number: int
    mask: int
    data: int
    meaning: str  # "condition E3", "code C4"


@dataclasses.dataclass(frozen=True)
class Port:
    """A serial port of the machine."""

    device: str
    com: Optional[str]  # the COM name it is reached by, when it has one
    description: str
    transport: Optional[str]  # "usb", "native", "bluetooth"
    usb_vendor: Optional[int]
    usb_product: Optional[int]
    maker: str
    product: str
    serial: str
    # The names that stay with the adapter whatever tty it comes back as (/dev/serial/by-id/...), by-id first.
    stable_names: List[str] = dataclasses.field(default_factory=list)
    latency: Optional[int] = None  # a USB adapter's latency timer in ms, where the system shows it
    options: str = ""  # the line's settings as its COM mapping gives them: "rs485=rts-on-send"
