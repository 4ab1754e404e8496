' QvtDevice.Qvt.1 from a script host against a drive that answers one request at a time after its think
' time, with faults of every kind at random frames (run-com-suite starts the drive): operations drawn from
' the seed, reads of registers whose values the drive holds from the factory and writes of register 40 read
' back. Every value reported as a success is checked against what the drive holds; a wrong one is a failed
' check. A failed operation is no failure: the faults make some fail. run-com-suite puts QvtChecks.vbs in
' front of it.
' Every operation must end within its bound, and the longest run of failed operations is told (a late
' reply fails its own operation and holds up those queued behind it, before the link recovers).
' Arguments: the drive's port (COM:n), the operations, the seed, the reply timeout in milliseconds, the
' longest an operation may take in milliseconds.
Dim q, drivePort, operations, seed, timeout, bound, register40, i, kind, reg, got, written, started
Dim succeeded, failedOps, wrong, plainRegisters, opStarted, took, longest, overBound, failedRun, longestRun
drivePort = WScript.Arguments(0)
operations = CLng(WScript.Arguments(1))
seed = CLng(WScript.Arguments(2))
timeout = CLng(WScript.Arguments(3))
bound = CLng(WScript.Arguments(4))
' Factory values: register r holds r * 0x0101, the operating counter (3150) 0x0002A3F1.
plainRegisters = Array(5, 21, 22, 23)

' What register 40 may hold: one value once a read or a write has shown it, more after a write that failed
' (it may or may not have been carried out).
Set register40 = CreateObject("Scripting.Dictionary")
register40.Add CLng(&H2828), True

' A value reported as success: right, or a failed check that says which operation gave what.
Sub Verify(what, value, right)
    If right Then
        Passed
    Else
        wrong = wrong + 1
        Failed "operation " & i & ", " & what, "read " & Shown(value) & " reported as success"
    End If
End Sub

Set q = CreateObject("QvtDevice.Qvt.1")
q.TimeOut = timeout
Run "Init", drivePort & ",9600,E,8,1"
CheckResult "Init " & drivePort, 0

' The same operations for the same seed on every run.
Rnd -1
Randomize seed
succeeded = 0
failedOps = 0
wrong = 0
longest = 0
overBound = 0
failedRun = 0
longestRun = 0
started = Timer
For i = 1 To operations
    opStarted = Timer
    kind = Int(Rnd * 100)
    If kind < 40 Then
        reg = plainRegisters(Int(Rnd * 4))
        got = ReadAs("ParWord", 1000 + reg, 0)
        If lastResult = 0 Then Verify "register " & reg, got, got = CLng(reg * &H101)
    ElseIf kind < 50 Then
        got = ReadAs("ParDWord", 3150, 0)
        If lastResult = 0 Then Verify "the operating counter", got, got = CLng(&H2A3F1)
    ElseIf kind < 60 Then
        got = ReadAs("ParFloat", 1005, 0)
        If lastResult = 0 Then Verify "register 5 as a float", got, got = CSng(1285)
    ElseIf kind < 80 Then
        written = CLng(Int(Rnd * 65536))
        WriteAs "ParWord", 1040, 0, written
        If lastResult = 0 Then register40.RemoveAll
        If Not register40.Exists(written) Then register40.Add written, True
    Else
        got = ReadAs("ParWord", 1040, 0)
        If lastResult = 0 Then
            Verify "register 40", got, register40.Exists(got)
            register40.RemoveAll
            register40.Add got, True
        End If
    End If
    ' Timer counts seconds since midnight.
    took = (Timer - opStarted) * 1000
    If took < 0 Then took = took + 86400000
    If took > longest Then longest = took
    If took > bound Then
        overBound = overBound + 1
        Failed "operation " & i, "took " & FormatNumber(took, 0) & " ms, over its bound of " & bound & " ms"
    End If
    If lastResult = 0 Then
        succeeded = succeeded + 1
        failedRun = 0
    Else
        failedOps = failedOps + 1
        failedRun = failedRun + 1
        If failedRun > longestRun Then longestRun = failedRun
    End If
Next

WScript.Echo "soak: " & operations & " operations in " & FormatNumber(Timer - started, 1) & " s, " & _
    failedOps & " failed, " & wrong & " wrong values reported as success, " & overBound & _
    " over their bound (longest " & FormatNumber(longest, 0) & " ms), at most " & longestRun & _
    " failed in a row"
' A line that never answered would pass every value check.
If succeeded * 2 < operations Then
    Failed "operations that succeeded", succeeded & " of " & operations
Else
    Passed
End If
Finish
