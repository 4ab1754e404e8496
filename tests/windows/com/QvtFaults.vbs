' QvtDevice.Qvt.1 against a virtual drive that damages its first reply and then stops answering: the
' outcome properties after a check-byte error and after a timeout, what Err holds after a failed member,
' and the outcome kept across Init.
' run-com-suite puts QvtChecks.vbs in front of it.
' Arguments: the drive's port (COM:n), the module's folder, a port that cannot be opened.
Dim q, member, got, drivePort, catalogue, files, closedPort
Set files = CreateObject("Scripting.FileSystemObject")
drivePort = WScript.Arguments(0)
catalogue = files.BuildPath(WScript.Arguments(1), "QVT.ERR")
closedPort = WScript.Arguments(2)
Const LINK_E_FAILED = &H80040501

Set q = CreateObject("QvtDevice.Qvt.1")
q.TimeOut = 300
Run "Init", drivePort
CheckResult "Init " & drivePort, 0

' Frame 1: the reply's check byte is wrong.
got = ReadAs("ParWord", 1005, 0)
CheckResult "a read whose reply is damaged", LINK_E_FAILED
Check "Err.Source of a damaged reply", lastSource, "QvtDevice.Qvt"
Check "Err.Description of a damaged reply", lastDescription, CatalogueText(catalogue, 3)
Check "Success after a damaged reply", q.Success, CLng(0)
Check "ErrorCode after a damaged reply", q.ErrorCode, CInt(3)
Check "ErrTimeOut after a damaged reply", q.ErrTimeOut, CLng(0)
Check "ErrorString after a damaged reply", q.ErrorString, CatalogueText(catalogue, 3)

' Every frame after it: no reply.
For Each member In Array("ParWord", "ParDWord", "ParFloat", "ParInt", "Par")
    got = ReadAs(member, 1005, 3)
    CheckResult member & " get with no reply", LINK_E_FAILED
    Check "ErrorCode after " & member & " get with no reply", q.ErrorCode, CInt(111)
    WriteAs member, 1040, 3, 1
    CheckResult member & " put with no reply", LINK_E_FAILED
Next
Check "Success after a timeout", q.Success, CLng(0)
Check "ErrorCode after a timeout", q.ErrorCode, CInt(111)
Check "ErrTimeOut after a timeout", q.ErrTimeOut, CLng(1)
Check "ErrorString after a timeout", q.ErrorString, CatalogueText(catalogue, 111)
If IsEmpty(CatalogueText(catalogue, 111)) Then Failed "catalogue", "no text for 111 in " & catalogue

' ShowMsg with MsgOn 0 shows nothing; a timeout with MsgOn 1 and no display still ends as a failure.
Run "ShowMsg", Empty
CheckResult "ShowMsg with MsgOn 0", 0
q.MsgOn = 1
got = ReadAs("ParWord", 1005, 0)
CheckResult "a timeout with MsgOn 1 and no display", LINK_E_FAILED
q.MsgOn = 0

' Init keeps the outcome, whether it opens the same port again or fails.
Run "Init", drivePort
CheckResult "Init " & drivePort & " again", 0
Check "ErrorCode kept across an Init", q.ErrorCode, CInt(111)
Check "Active after the second Init", q.Active, CLng(1)
Run "Init", closedPort
CheckResult "Init " & closedPort, &H80040502
Check "Err.Source of a failed Init", lastSource, "QvtDevice.Qvt"
' It says why, naming the port and what it leads to ("COM7 -> \\.\COM7: no such device"), in Err and in
' ErrorString alike.
If InStr(lastDescription, Replace(closedPort, ":", "") & " -> ") <> 1 Then
    Failed "Err.Description of a failed Init names the port", Shown(lastDescription)
Else
    Passed
End If
Check "ErrorString after a failed Init", q.ErrorString, lastDescription
Check "ErrorCode kept across Init", q.ErrorCode, CInt(111)
Check "ErrTimeOut kept across Init", q.ErrTimeOut, CLng(1)
Check "Active after the failed Init", q.Active, CLng(0)

Finish
