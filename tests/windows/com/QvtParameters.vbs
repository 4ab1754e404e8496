' QvtDevice.Qvt.1 against a virtual drive with its factory settings: Init on the drive's port, reads and
' writes through Par, ParDWord, ParFloat, ParInt and ParWord with the values that the drive holds, the
' address and broadcast, and the refusals. run-com-suite puts QvtChecks.vbs in front of it.
' Arguments: the drive's port (COM:n), the module's folder.
Dim q, cases, c, got, drivePort, catalogue, files
Set files = CreateObject("Scripting.FileSystemObject")
drivePort = WScript.Arguments(0)
catalogue = files.BuildPath(WScript.Arguments(1), "QVT.ERR")
Const LINK_E_FAILED = &H80040501

Set q = CreateObject("QvtDevice.Qvt.1")
Run "Init", drivePort & ",9600,E,8,1"
CheckResult "Init " & drivePort, 0
Check "Active after Init", q.Active, CLng(1)
Check "Port after Init " & drivePort, q.Port, PortCode(CInt(Mid(drivePort, 5)))
Check "ConfString after Init", q.ConfString, "Qvt:1000#" & drivePort & ",9600,E,8,1"

' Factory values of the drive: register r holds r * 0x0101; the operating counter is 0x0002A3F1; entry
' e's field 0 is 0x00010600 + 0x00010000 * e + e; indexed value i is 0x0B00 + i; register 18 holds 0x55
' and register 108 0x6C6C; a QVT9 identifies itself with the tag "QVT9", lowest byte first.
' Columns: member, parameter, automation type asked of Par, the value with the type it must come back in.
cases = Array( _
    Array("ParWord", 1005, 0, CLng(&H505)), _
    Array("ParDWord", 1005, 0, CLng(&H505)), _
    Array("ParInt", 1005, 0, CInt(&H505)), _
    Array("ParFloat", 1005, 0, CSng(1285)), _
    Array("ParWord", 1000, 0, CLng(0)), _
    Array("ParWord", 1125, 0, CLng(&H7D7D)), _
    Array("ParInt", 1100, 0, CInt(&H6464)), _
    Array("ParDWord", 3150, 0, CLng(&H2A3F1)), _
    Array("ParFloat", 3150, 0, CSng(173041)), _
    Array("ParInt", 3150, 0, CInt(-23567)), _
    Array("ParDWord", 2000, 0, CLng(&H10600)), _
    Array("ParDWord", 2300, 0, CLng(&H40603)), _
    Array("ParDWord", 4100, 0, CLng(&HC060B)), _
    Array("ParWord", 1130, 0, CLng(&HB00)), _
    Array("ParWord", 1159, 0, CLng(&HB1D)), _
    Array("ParWord", 3130, 0, CLng(1)), _
    Array("ParWord", 3131, 0, CLng(0)), _
    Array("ParWord", 3100, 0, CLng(&H6C)), _
    Array("ParDWord", 65000, 0, CLng(&H39545651)), _
    Array("ParDWord", -536, 0, CLng(&H39545651)), _
    Array("Par", 1005, 5, CInt(&H505)), _
    Array("Par", 1005, 19, CInt(&H505)), _
    Array("Par", 1100, 0, CInt(&H6464)), _
    Array("Par", 3150, 2, CLng(&H2A3F1)), _
    Array("Par", 65000, 3, CLng(&H39545651)), _
    Array("Par", 3100, 3, CByte(&H6C)))
For Each c In cases
    got = ReadAs(c(0), c(1), c(2))
    CheckResult c(0) & " get " & c(1), 0
    Check c(0) & " get " & c(1) & " (type " & c(2) & ")", got, c(3)
Next
Check "Success after the reads", q.Success, CLng(1)

' Writes read back: each member converts the value as its automation type says before the drive sees it.
' Columns: member, parameter, type given to Par, value written; the read that follows and its value.
cases = Array( _
    Array("ParWord", 1040, 0, CLng(70000), "ParWord", 1040, CLng(4464)), _
    Array("ParInt", 1041, 0, CInt(-1), "ParWord", 1041, CLng(65535)), _
    Array("ParInt", 1041, 0, CInt(-2), "ParInt", 1041, CInt(-2)), _
    Array("ParDWord", 1042, 0, CLng(&H12345678), "ParWord", 1042, CLng(&H5678)), _
    Array("ParDWord", 2100, 0, CLng(&H12345678), "ParDWord", 2100, CLng(&H12345678)), _
    Array("ParDWord", 2100, 0, CLng(-1), "ParDWord", 2100, CLng(-1)), _
    Array("ParFloat", 1043, 0, CSng(2.75), "ParWord", 1043, CLng(2)), _
    Array("ParFloat", 1043, 0, CSng(-3.9), "ParInt", 1043, CInt(-3)), _
    Array("Par", 1044, 5, CDbl(1234.9), "ParWord", 1044, CLng(1234)), _
    Array("Par", 1045, 2, CInt(-7), "ParInt", 1045, CInt(-7)), _
    Array("Par", 1046, 3, CLng(&H10005), "ParWord", 1046, CLng(5)), _
    Array("Par", 1047, 17, CByte(200), "ParWord", 1047, CLng(200)), _
    Array("Par", 1048, 11, True, "ParWord", 1048, CLng(65535)), _
    Array("Par", 1049, 11, False, "ParWord", 1049, CLng(0)), _
    Array("ParWord", 3131, 0, CLng(1), "ParWord", 1018, CLng(&H57)), _
    Array("ParWord", 3130, 0, CLng(0), "ParWord", 1018, CLng(&H56)), _
    Array("ParWord", 1135, 0, CLng(4321), "ParWord", 1135, CLng(4321)), _
    Array("ParWord", 1130, 0, CLng(99), "ParWord", 1135, CLng(4321)))
For Each c In cases
    WriteAs c(0), c(1), c(2), c(3)
    CheckResult c(0) & " put " & c(1) & " = " & c(3), 0
    got = ReadAs(c(4), c(5), 0)
    CheckResult c(4) & " get " & c(5) & " after the put", 0
    Check c(4) & " get " & c(5) & " after " & c(0) & " put " & c(1) & " = " & c(3), got, c(6)
Next

' The drive address lives in the engine, 8 bits of it. Broadcast sends with address 0 and puts the
' host's address back afterwards.
WriteAs "Address", 0, 0, 300
CheckResult "Address put 300", 0
Check "Address after put 300", ReadAs("Address", 0, 0), CInt(44)
q.Broadcast = 1
Check "a read with broadcast on", ReadAs("ParWord", 1005, 0), CLng(&H505)
CheckResult "a read with broadcast on", 0
Check "Address after a broadcast read", ReadAs("Address", 0, 0), CInt(44)
Check "Broadcast after a read", q.Broadcast, CLng(1)
q.Broadcast = 0

' Refusals: numbers that are no parameter (no exchange), writes to read-only registers (the drive
' refuses them) and to numbers that cannot be written. The next good read clears the outcome.
cases = Array(Array("ParWord", 1128), Array("ParDWord", 65002), Array("Par", 3302), Array("ParInt", 2007))
For Each c In cases
    got = ReadAs(c(0), c(1), 3)
    CheckResult c(0) & " get " & c(1), LINK_E_FAILED
    Check "ErrorCode after " & c(0) & " get " & c(1), q.ErrorCode, CInt(1)
    Check "Success after " & c(0) & " get " & c(1), q.Success, CLng(0)
    Check "ErrTimeOut after " & c(0) & " get " & c(1), q.ErrTimeOut, CLng(0)
Next
cases = Array(Array("ParWord", 1001), Array("ParInt", 1088), Array("ParWord", 3140), Array("ParDWord", 3150))
For Each c In cases
    WriteAs c(0), c(1), 0, 5
    CheckResult c(0) & " put " & c(1), LINK_E_FAILED
    Check "ErrorCode after " & c(0) & " put " & c(1), q.ErrorCode, CInt(1)
Next
Check "ErrorString after a refusal", q.ErrorString, CatalogueText(catalogue, 1)
Check "a good read after the refusals", ReadAs("ParWord", 1005, 0), CLng(&H505)
Check "Success after a good read", q.Success, CLng(1)
Check "ErrorString after a good read", q.ErrorString, CatalogueText(catalogue, 0)

' TimeOut reaches the engine of an active object; ConfString only changes the settings.
q.TimeOut = 2000
Check "TimeOut put on an active object", q.TimeOut, CInt(2000)
q.ConfString = "Qvt:300#COM:2"
Check "Port after ConfString on an active object", q.Port, CInt(2)
Check "Active after ConfString", q.Active, CLng(1)
Check "a read on the open line after ConfString", ReadAs("ParWord", 1005, 0), CLng(&H505)

MembersThatDoNothing "active"
Finish
