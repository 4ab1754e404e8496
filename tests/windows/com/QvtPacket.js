// QvtDevice.Qvt.1 from JScript, which passes numbers by value: Packet's buffers must be byte arrays, and
// numbers in their place are refused before the engine is reached, whether the line is open or not (a
// number in place of the 33-byte slice would otherwise have the engine write 33 bytes over it).
// Arguments: the drive's port (COM:n). Prints only failures, then 'N passed, N failed'.
var passed = 0, failed = 0;
var DISP_E_TYPEMISMATCH = 0x80020005 | 0;

function check(what, got, want) {
    if (got === want) {
        passed++;
    } else {
        failed++;
        WScript.Echo("FAILED " + what + ": got " + got + ", want " + want);
    }
}

// The error number of a call, 0 when it succeeded.
function numberOf(call) {
    try {
        call();
        return 0;
    } catch (e) {
        return e.number | 0;
    }
}

var q = new ActiveXObject("QvtDevice.Qvt.1");
q.TimeOut = 300;
check("Packet with numbers before Init", numberOf(function () { q.Packet(0, 0, 5, 0, 33); }), DISP_E_TYPEMISMATCH);
check("Init " + WScript.Arguments(0), numberOf(function () { q.Init(WScript.Arguments(0)); }), 0);
check("Active", q.Active, 1);
check("Packet with numbers on an open line", numberOf(function () { q.Packet(0, 0, 5, 0, 33); }),
      DISP_E_TYPEMISMATCH);
check("Packet with texts on an open line", numberOf(function () { q.Packet(0, "00000", 5, "x", 33); }),
      DISP_E_TYPEMISMATCH);
check("ErrorCode untouched by the refused calls", q.ErrorCode, 0);
WScript.Echo(passed + " passed, " + failed + " failed");
WScript.Quit(failed);
