"""QvtDevice from Python: one drive on one line, through the registered Qvt object.

    import qvtdevice
    with qvtdevice.open("COM3", timeout=500) as drive:
        print(drive.ident())
        print(drive.read(1005))
"""

from ._types import (CheckError, DriveError, HistoryRecord, Ident, InvalidValueError, NoReplyError, Outcome,
                     Port, PortOpenError, RefusedError, Status, StatusFlag, StoppedError, VerifyError)
from ._qvtdevice import Drive, __version__, open, ports

__all__ = [
    "CheckError", "Drive", "DriveError", "HistoryRecord", "Ident", "InvalidValueError", "NoReplyError",
    "Outcome", "Port", "PortOpenError", "RefusedError", "Status", "StatusFlag", "StoppedError", "VerifyError",
    "open", "ports", "__version__"
]
