"""QvtDevice from Python: one drive on one line, through the registered Qvt object.

    import qvtdevice
    with qvtdevice.open("COM3", timeout=500) as drive:
        print(drive.ident())
        print(drive.read(1005))

qvtdevice.aio gives the same drive to asyncio programs.
"""

from ._types import (CheckError, DriveError, HistoryRecord, Ident, InvalidValueError, NoReplyError, Outcome,
                     Port, PortOpenError, RefusedError, Status, StatusFlag, StoppedError, VerifyError)
from ._qvtdevice import Drive, __version__, open, ports

__all__ = [
    "CheckError", "Drive", "DriveError", "HistoryRecord", "Ident", "InvalidValueError", "NoReplyError",
    "Outcome", "Port", "PortOpenError", "RefusedError", "Status", "StatusFlag", "StoppedError", "VerifyError",
    "aio", "open", "ports", "__version__"
]


def __getattr__(name):
    # qvtdevice.aio is imported when first used: a program without asyncio does not load it.
    if name == "aio":
        import importlib
        return importlib.import_module(".aio", __name__)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
