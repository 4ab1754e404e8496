#include "portservice/win32/LineClaim.h"

namespace portservice {

std::wstring LineClaim::ObjectName(const std::string& key) {
    std::wstring name = L"Global\\Linewarden.Line.";
    for (const char c : key)
        name += c == '\\' ? L'/' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    return name;
}

std::unique_ptr<LineClaim> LineClaim::Take(const std::string& key, Result& result) {
    const HANDLE handle = ::CreateMutexW(nullptr, FALSE, ObjectName(key).c_str());
    const DWORD error = ::GetLastError();
    if (handle != nullptr && error != ERROR_ALREADY_EXISTS) {
        result = Result::Taken;
        return std::unique_ptr<LineClaim>(new LineClaim(handle));
    }
    if (handle != nullptr) ::CloseHandle(handle);
    // A holder running as another user made the object with a security of its own: it is in use as well.
    result = handle != nullptr || error == ERROR_ACCESS_DENIED ? Result::InUse : Result::Failed;
    return nullptr;
}

LineClaim::~LineClaim() {
    ::CloseHandle(handle_);
}

} // namespace portservice
