// The program's helper modes for the line ownership cases: a copy of the program started by the test opens
// COM3 through the registered port service and ends with the HRESULT of that Open as its exit code.
#pragma once

namespace e2e {

// Opens, closes, ends.
inline constexpr wchar_t kOpenLineMode[] = L"--open-line";
// Opens, and ends at once without closing or releasing anything, as a program that crashed.
inline constexpr wchar_t kOpenLineAndDieMode[] = L"--open-line-and-die";
// --hold-line OPENED RELEASE: opens, sets the named event OPENED, holds the line until the named event
// RELEASE is set, closes, ends.
inline constexpr wchar_t kHoldLineMode[] = L"--hold-line";

// True when the command line asks for a helper mode, which has then run; exitCode is its result.
bool RunLineOwnerHelper(int argc, char** argv, int& exitCode);

} // namespace e2e
