' QvtDevice.Qvt.1 without a drive: a new object's state, the settings and their configuration string, the
' members that do nothing, the members that need Init, and Init on a port that cannot be opened.
' run-com-suite puts QvtChecks.vbs in front of it.
' Arguments: a port that cannot be opened (COM:n), the module's folder.
Dim q, cases, c, got, closedPort, catalogue, files
Set files = CreateObject("Scripting.FileSystemObject")
closedPort = WScript.Arguments(0)
catalogue = files.BuildPath(WScript.Arguments(1), "QVT.ERR")
Const LINK_E_NOTREADY = &H80040500
Const LINK_E_PORTOPEN = &H80040502

Set q = CreateObject("QvtDevice.Qvt.1")
' The dispatch interface's name comes from its type information in the type library.
Check "TypeName of the object", TypeName(q), "IDeviceLink"

' A new object: value and automation type of each property.
Check "new object: Success", q.Success, CLng(1)
Check "new object: ErrorCode", q.ErrorCode, CInt(0)
Check "new object: ErrTimeOut", q.ErrTimeOut, CLng(0)
Check "new object: Active", q.Active, CLng(0)
Check "new object: Port", q.Port, CInt(1)
Check "new object: TimeOut", q.TimeOut, CInt(1000)
Check "new object: MsgOn", q.MsgOn, CLng(0)
Check "new object: Broadcast", q.Broadcast, CLng(0)
Check "new object: Protocol", q.Protocol, "Qvt"
Check "new object: ConfString", q.ConfString, "Qvt:1000#COM:1,9600,E,8,1"
Check "new object: ErrorString, the catalogue text of 0", q.ErrorString, CatalogueText(catalogue, 0)
If IsEmpty(CatalogueText(catalogue, 0)) Then Failed "catalogue", "no text for 0 in " & catalogue

' ConfString put resets the port and the timeout first, then takes what the text names.
' Columns: the text put, TimeOut, Port, ConfString read back.
cases = Array( _
    Array("Qvt:2500#COM:5,9600,E,8,1", 2500, 9, "Qvt:2500#COM:5,9600,E,8,1"), _
    Array("2500#5", 2500, 9, "Qvt:2500#COM:5,9600,E,8,1"), _
    Array("Qvt:2500", 2500, 1, "Qvt:2500#COM:1,9600,E,8,1"), _
    Array("Qvt:2500#COM:9", 2500, 1, "Qvt:2500#COM:1,9600,E,8,1"), _
    Array("Qvt:2500#COM:0", 2500, 1, "Qvt:2500#COM:1,9600,E,8,1"), _
    Array("", 1000, 1, "Qvt:1000#COM:1,9600,E,8,1"), _
    Array("Qvt:abc#COM:2", 0, 2, "Qvt:0#COM:2,9600,E,8,1"), _
    Array("Qvt:70000#COM:8", 4464, 12, "Qvt:70000#COM:8,9600,E,8,1"), _
    Array("Any:-250,7#Line:3,1200,N", -250, 4, "Qvt:-250#COM:3,9600,E,8,1"), _
    Array("##Qvt:300###COM:4", 300, 8, "Qvt:300#COM:4,9600,E,8,1"))
For Each c In cases
    q.Port = 8
    q.TimeOut = 1234
    q.ConfString = c(0)
    Check "TimeOut after ConfString """ & c(0) & """", q.TimeOut, CInt(c(1))
    Check "Port after ConfString """ & c(0) & """", q.Port, CInt(c(2))
    Check "ConfString after """ & c(0) & """", q.ConfString, c(3)
Next

' Port keeps any code; a code that is not in the port table stands for COM1 in the text.
' Columns: Port put, the port part of ConfString.
q.ConfString = ""
cases = Array(Array(4, "COM:3"), Array(3, "COM:1"), Array(12, "COM:8"), Array(9, "COM:5"), _
    Array(-1, "COM:1"), Array(2, "COM:2"))
For Each c In cases
    q.Port = c(0)
    Check "Port put " & c(0), q.Port, CInt(c(0))
    Check "ConfString after Port put " & c(0), q.ConfString, "Qvt:1000#" & c(1) & ",9600,E,8,1"
Next
q.Port = 1
q.TimeOut = -1
Check "TimeOut put -1", q.TimeOut, CInt(-1)
Check "ConfString after TimeOut put -1", q.ConfString, "Qvt:-1#COM:1,9600,E,8,1"
q.TimeOut = 1000

' MsgOn keeps its value unchanged; Broadcast answers 1 for any nonzero value.
For Each c In Array(-5, 1, 0)
    q.MsgOn = c
    Check "MsgOn put " & c, q.MsgOn, CLng(c)
Next
cases = Array(Array(1, 1), Array(-1, 1), Array(70000, 1), Array(0, 0))
For Each c In cases
    q.Broadcast = c(0)
    Check "Broadcast put " & c(0), q.Broadcast, CLng(c(1))
Next

MembersThatDoNothing "inactive"

' The members that need the engine, before any Init: LINK_E_NOTREADY, and the outcome stays.
q.MsgOn = 1
For Each c In Array("Address", "ParDWord", "ParWord", "ParInt", "ParFloat", "Par")
    got = ReadAs(c, 1005, 3)
    CheckResult c & " get before Init", LINK_E_NOTREADY
    WriteAs c, 1040, 3, 1
    CheckResult c & " put before Init", LINK_E_NOTREADY
Next
Check "Success after the refused members", q.Success, CLng(1)
Check "ErrorCode after the refused members", q.ErrorCode, CInt(0)

' With no display, Config shows nothing, returns S_OK and changes nothing; so does ShowMsg.
q.ConfString = "Qvt:2500#COM:5"
Run "Config", Empty
CheckResult "Config with no display", 0
Check "ConfString after Config with no display", q.ConfString, "Qvt:2500#COM:5,9600,E,8,1"
Run "ShowMsg", Empty
CheckResult "ShowMsg with MsgOn 1 and no display", 0
q.MsgOn = 0

' Init on a port that cannot be opened: LINK_E_PORTOPEN, inactive, and Init took the port from its
' argument.
q.ConfString = ""
Run "Init", closedPort & ",9600,E,8,1"
CheckResult "Init " & closedPort, LINK_E_PORTOPEN
Check "Active after a failed Init", q.Active, CLng(0)
Check "Port after a failed Init on " & closedPort, q.Port, PortCode(CInt(Mid(closedPort, 5)))
got = ReadAs("Address", 0, 0)
CheckResult "Address after a failed Init", LINK_E_NOTREADY
Check "ErrorCode after a failed Init", q.ErrorCode, CInt(0)

' Two objects keep their own settings.
Dim other
Set other = CreateObject("QvtDevice.Qvt.1")
other.ConfString = "Qvt:777#COM:6"
Check "a second object's ConfString", other.ConfString, "Qvt:777#COM:6,9600,E,8,1"
Check "the first object's ConfString beside it", q.ConfString, "Qvt:1000#" & closedPort & ",9600,E,8,1"
Set other = Nothing

Finish
