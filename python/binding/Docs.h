// The docstrings of the native part, for help(). The same texts stand in qvtdevice/__init__.pyi for
// editors and type checkers; the test suite fails when the two differ.
#pragma once

namespace qvtpython::docs {

inline constexpr const char* kNativeModule =
    "The native part of qvtdevice: use the package qvtdevice, which holds the same names.";

// Drive
inline constexpr const char* kDrive =
    R"doc(One drive on one line. close(), the end of a with block, or collection releases the line.

Each call waits on the line with the interpreter's lock released, so other threads run meanwhile;
calls on one drive take turns. A failed operation raises the DriveError of its outcome. Ctrl-C
during a call on the main thread raises KeyboardInterrupt from it within a few tens of milliseconds:
the call is cancelled where it waits for a reply, a history at the record it waits for (on Windows at
the end of the exchange under way). No operation is left running behind the exception, and a reply
still owed to the cancelled request is never taken for the next one's.)doc";

// Drive.read
inline constexpr const char* kRead =
    R"doc(The parameter's value. kind (as_ is its old name): None or "auto" reads through Par in the type
the drive's number has (an int, or a float for a float parameter); "byte", "word", "int", "dword",
"float" through that member; float as "float"; int as "auto", always given as an int (a float
truncated toward zero).
Raises RefusedError, CheckError or NoReplyError when the read fails.)doc";

// Drive.read_many
inline constexpr const char* kReadMany =
    R"doc(Reads each number (an int, or a (number, sub) pair) in turn, as read does, with no other call on
this drive between them: a dict from each to its value, or to the exception its read would raise
(RefusedError, CheckError, NoReplyError), in the order given. kind as for read. A drive that does not
answer costs each number its timeout.)doc";

// Drive.write
inline constexpr const char* kWrite =
    R"doc(Writes the value through the member its number and value call for, unless kind names one; verify
reads it back and raises VerifyError on another value. A value that does not fit raises
InvalidValueError before anything is sent: an int beyond the member (byte 0 to 255, word 0 to
65535, int -32768 to 32767, dword -2**31 to 2**32-1), beyond the number (16 bits for a register,
32 for an entry's field 0) or beyond a bit field (3130 takes 0 or 1, 2001 takes 0 to 3); a float
that is not a whole number; NaN and the infinities. kind=float sends a float through ParFloat, of
which the drive keeps the whole part.)doc";

// Drive.ident
inline constexpr const char* kIdent =
    R"doc(The drive's identification: variant, firmware series and revision, records in its history.)doc";

// Drive.status
inline constexpr const char* kStatus =
    R"doc(The drive's status word (65001) and the name of each bit set in it.)doc";

// Drive.history
inline constexpr const char* kHistory =
    R"doc(The records that hold an event, oldest place first. progress(done, total) is called from
another thread while the records come in; returning False stops (StoppedError), an exception it
raises stops the history and comes out of this call. The history holds the drive until it
returns: from progress, this drive's other calls and close() raise RuntimeError.)doc";

// Drive.close
inline constexpr const char* kClose =
    R"doc(Releases the line; later calls raise ValueError, closing twice is harmless. Waits for a call
under way in another thread; from the drive's own progress callback raises RuntimeError and
leaves the drive open.)doc";

// Drive.closed
inline constexpr const char* kClosed = R"doc(True once the drive is closed.)doc";

// Drive.label
inline constexpr const char* kLabel =
    R"doc(What the line is, as the port was given: "COM3 -> /dev/ttyUSB0", "/dev/ttyUSB0", "sim -> /dev/pts/3".)doc";

// Drive.timeout
inline constexpr const char* kTimeout =
    R"doc(The reply timeout in milliseconds, 1 to 65535; another value raises InvalidValueError.)doc";

// Drive.address
inline constexpr const char* kAddress =
    R"doc(The drive's address, 0 to 255; another value raises InvalidValueError (the object would keep
only its low 8 bits: 256 would become 0).)doc";

// Drive.broadcast
inline constexpr const char* kBroadcast = R"doc(Whether the requests address every drive on the line.)doc";

// Drive.__enter__
inline constexpr const char* kEnter = R"doc(The drive itself, closed at the end of the with block.)doc";

// Drive.__exit__
inline constexpr const char* kExit = R"doc(Closes the drive.)doc";

// open
inline constexpr const char* kOpen =
    R"doc(Opens the drive on port: COMn, COM:n, a device path, tcp://host:port, rfc2217://host:port, or
"sim" for a virtual drive of its own (sim_options as qvt-sim takes them). timeout is the reply timeout
in ms, address the drive's address (0 to 255), trace a file that every frame is appended to. think (0 to
1000 ms) and lateness (1 to 5000 ms) are the line's settings for the port service: the longest the
drive takes between the end of one reply and the start of the next, and how late a reply may come at most; None
keeps the port's own mapping or the port service's defaults. echo says whether the line's adapter
hands back each request (a 2-wire RS-485 converter): "on", "off", or "auto" to judge it from the
line (None: auto, but off on a pseudo-terminal). low_latency ("auto", "on" or "off") and rs485 ("off",
"rts-on-send" or "rts-after-send", with rs485_before and rs485_after in ms, 0 to 1000) are those of the
line's adapter on Linux: whether its driver is asked to hand bytes on at once rather than on a USB
latency timer, and RS-485 direction control by the driver. Raises PortOpenError when the line does not
open (a driver that does not take what is asked says so), InvalidValueError for a setting beyond its
bounds.)doc";

// ports
inline constexpr const char* kPorts = R"doc(The machine's serial ports.)doc";

} // namespace qvtpython::docs
