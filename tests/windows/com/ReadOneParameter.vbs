' Reads one parameter from the drive on the port given (COM1 when none is): 1005 is drive register 5.
Dim port, drive, value
port = "COM:1"
If WScript.Arguments.Count > 0 Then port = WScript.Arguments(0)
Set drive = CreateObject("QvtDevice.Qvt.1")
drive.TimeOut = 500
drive.Init port
value = drive.ParWord(1005, 0)
WScript.Echo "Parameter 1005 = " & value
