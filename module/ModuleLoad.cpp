// The Windows module's load-time entry. The module starts no threads and keeps nothing per thread, so the
// thread notifications are switched off; the module's own resources (type library, registration script,
// dialog) are found from addresses inside it, so nothing needs keeping here.
#include "platform/com.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) ::DisableThreadLibraryCalls(instance);
    return TRUE;
}
