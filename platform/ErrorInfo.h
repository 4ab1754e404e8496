// Posting and taking the calling thread's error information, the text beside a failed call's HRESULT that
// script hosts show as Err.Description. The same on every system: Windows keeps it in its automation
// runtime, elsewhere the library's COM layer keeps it per thread.
#pragma once

#include "platform/com.h"

#include <string>

namespace platform {

// Replaces the thread's error information with one of this source and description; nothing happens when
// memory runs out.
void PostErrorInfo(const char16_t* source, const std::u16string& description);
// Clears the thread's error information.
void ClearErrorInfo();
// The description of the thread's error information, which is cleared; empty when there is none.
std::u16string TakeErrorDescription();

} // namespace platform
