' The checks shared by the script hosts of QvtDevice.Qvt.1: run-com-suite puts this file in front of each
' script before cscript runs it, as Wine's VBScript has no ExecuteGlobal to load it. A check prints a
' line only when it fails; Finish prints the closing "N passed, N failed" line and ends the script with the
' failure count. Wine's cscript ends silently on a script error, so a script that stops early never prints
' the closing line, and its runner counts that as a failure.

Dim checksPassed, checksFailed, lastResult, lastSource, lastDescription
checksPassed = 0
checksFailed = 0
lastResult = 0
lastSource = ""
lastDescription = ""

Function Shown(value)
    Select Case VarType(value)
    Case vbString
        Shown = """" & value & """"
    Case vbEmpty
        Shown = "Empty"
    Case vbNull
        Shown = "Null"
    Case Else
        Shown = CStr(value) & " (" & TypeName(value) & ")"
    End Select
End Function

Sub Passed()
    checksPassed = checksPassed + 1
End Sub

Sub Failed(what, detail)
    checksFailed = checksFailed + 1
    WScript.Echo "FAILED " & what & ": " & detail
End Sub

' Equal value of the same automation type: an Integer 1 is not a Long 1.
Sub Check(what, got, want)
    If VarType(got) = VarType(want) Then
        If VarType(got) = vbEmpty Then
            Passed
            Exit Sub
        ElseIf got = want Then
            Passed
            Exit Sub
        End If
    End If
    Failed what, "got " & Shown(got) & ", want " & Shown(want)
End Sub

' The HRESULT of the last Attempt or Perform, as Err.Number carries it.
Sub CheckResult(what, want)
    If lastResult = want Then
        Passed
    Else
        Failed what, "result &H" & Hex(lastResult) & ", want &H" & Hex(want)
    End If
End Sub

' Member calls that may fail, for the tables of the scripts: lastResult receives Err.Number, 0 when the call
' succeeded, and lastSource and lastDescription Err.Source and Err.Description; a read that failed gives
' Empty. (Wine's VBScript has no Eval or Execute.)
Function ReadAs(member, ipa, vt)
    On Error Resume Next
    ReadAs = Empty
    Select Case member
    Case "ParWord"
        ReadAs = q.ParWord(ipa, 0)
    Case "ParDWord"
        ReadAs = q.ParDWord(ipa, 0)
    Case "ParInt"
        ReadAs = q.ParInt(ipa, 0)
    Case "ParFloat"
        ReadAs = q.ParFloat(ipa, 0)
    Case "Par"
        ReadAs = q.Par(ipa, 0, vt)
    Case "Address"
        ReadAs = q.Address
    Case Else
        Err.Raise 5, , "no member " & member
    End Select
    lastResult = Err.Number
    lastSource = Err.Source
    lastDescription = Err.Description
    Err.Clear
End Function

Sub WriteAs(member, ipa, vt, value)
    On Error Resume Next
    Select Case member
    Case "ParWord"
        q.ParWord(ipa, 0) = value
    Case "ParDWord"
        q.ParDWord(ipa, 0) = value
    Case "ParInt"
        q.ParInt(ipa, 0) = value
    Case "ParFloat"
        q.ParFloat(ipa, 0) = value
    Case "Par"
        q.Par(ipa, 0, vt) = value
    Case "Address"
        q.Address = value
    Case Else
        Err.Raise 5, , "no member " & member
    End Select
    lastResult = Err.Number
    lastSource = Err.Source
    lastDescription = Err.Description
    Err.Clear
End Sub

' Init, Config and ShowMsg, which may fail.
Sub Run(member, argument)
    On Error Resume Next
    Select Case member
    Case "Init"
        q.Init argument
    Case "Config"
        q.Config
    Case "ShowMsg"
        q.ShowMsg
    Case Else
        Err.Raise 5, , "no member " & member
    End Select
    lastResult = Err.Number
    lastSource = Err.Source
    lastDescription = Err.Description
    Err.Clear
End Sub

' The text of a code in section [ERR] of a catalogue file (lines such as 111,"text"), or Empty.
Function CatalogueText(path, code)
    Dim files, stream, line, inSection, comma
    CatalogueText = Empty
    Set files = CreateObject("Scripting.FileSystemObject")
    If Not files.FileExists(path) Then Exit Function
    Set stream = files.OpenTextFile(path)
    inSection = False
    Do Until stream.AtEndOfStream
        line = Trim(stream.ReadLine)
        If Left(line, 1) = "[" Then
            inSection = (UCase(line) = "[ERR]")
        ElseIf inSection Then
            comma = InStr(line, ",")
            If comma > 0 Then
                If Trim(Left(line, comma - 1)) = CStr(code) Then
                    CatalogueText = Replace(Trim(Mid(line, comma + 1)), """", "")
                    Exit Do
                End If
            End If
        End If
    Loop
    stream.Close
End Function

' The port code of COMn (COM1 to COM8 are 1, 2, 4, 8, 9, 10, 11, 12).
Function PortCode(n)
    Dim codes
    codes = Array(0, 1, 2, 4, 8, 9, 10, 11, 12)
    PortCode = CInt(codes(n))
End Function

' The members that do nothing: S_OK at once, nothing changes. The gets hand back what the type library's
' return slot held before the call. ReadMemory and WriteMemory take a pointer to a short, which a script
' cannot pass: the C++ test program covers them.
Sub MembersThatDoNothing(state)
    Dim before, value
    before = q.ConfString & "|" & q.MsgOn & "|" & q.Broadcast & "|" & q.Active & "|" & q.ErrorCode
    On Error Resume Next
    q.Protocol = "Other"
    lastResult = Err.Number : Err.Clear : CheckResult state & ": Protocol put", 0
    q.Option = 42
    lastResult = Err.Number : Err.Clear : CheckResult state & ": Option put", 0
    q.OutputD(1005, 0) = 7
    lastResult = Err.Number : Err.Clear : CheckResult state & ": OutputD put", 0
    q.OutputA(1005, 0) = 7
    lastResult = Err.Number : Err.Clear : CheckResult state & ": OutputA put", 0
    q.EraseFlash 0
    lastResult = Err.Number : Err.Clear : CheckResult state & ": EraseFlash", 0
    value = Empty : value = q.Option
    lastResult = Err.Number : Err.Clear : CheckResult state & ": Option get", 0
    Check state & ": Option get", value, CLng(0)
    value = Empty : value = q.InputD(1005, 0)
    lastResult = Err.Number : Err.Clear : CheckResult state & ": InputD get", 0
    Check state & ": InputD get", value, CLng(0)
    value = Empty : value = q.OutputD(1005, 0)
    lastResult = Err.Number : Err.Clear : CheckResult state & ": OutputD get", 0
    Check state & ": OutputD get", value, CLng(0)
    value = Empty : value = q.DeviceStatus
    lastResult = Err.Number : Err.Clear : CheckResult state & ": DeviceStatus get", 0
    Check state & ": DeviceStatus get", value, CLng(0)
    value = 5 : value = q.InputA(1005, 0)
    lastResult = Err.Number : Err.Clear : CheckResult state & ": InputA get", 0
    Check state & ": InputA get", value, Empty
    value = 5 : value = q.OutputA(1005, 0)
    lastResult = Err.Number : Err.Clear : CheckResult state & ": OutputA get", 0
    Check state & ": OutputA get", value, Empty
    On Error GoTo 0
    Check state & ": Protocol after its put", q.Protocol, "Qvt"
    Check state & ": settings after the members that do nothing", _
        q.ConfString & "|" & q.MsgOn & "|" & q.Broadcast & "|" & q.Active & "|" & q.ErrorCode, before
End Sub

Sub Finish()
    WScript.Echo checksPassed & " passed, " & checksFailed & " failed"
    WScript.Quit checksFailed
End Sub
