' Reads one parameter from the drive on the port given (COM1 when none is): 1005 is drive register 5.
' When it cannot, it says why and ends with a status of its own: 2 the object is not registered, 5 the
' line did not open, 1 the drive did not give the value.
Option Explicit
Dim port, drive, value
port = "COM:1"
If WScript.Arguments.Count > 0 Then port = WScript.Arguments(0)

On Error Resume Next
Set drive = CreateObject("QvtDevice.Qvt.1")
If Err.Number <> 0 Then
    WScript.Echo "QvtDevice.Qvt.1 cannot be created (" & Hex(Err.Number) & "): register the DLLs"
    WScript.Quit 2
End If
drive.TimeOut = 500
drive.Init port
If Err.Number <> 0 Then
    ' Err.Description says why: "COM3 -> \\.\COM3: no such device".
    WScript.Echo "Init " & port & " failed: " & Err.Description
    WScript.Quit 5
End If
value = drive.ParWord(1005, 0)
If Err.Number <> 0 Then
    ' ErrorCode is the drive's outcome (3 check byte wrong, 111 no reply), ErrorString its text.
    WScript.Echo "Parameter 1005 not read: outcome " & drive.ErrorCode & ", " & drive.ErrorString
    WScript.Quit 1
End If
WScript.Echo "Parameter 1005 = " & value
