#include "platform/ErrorInfo.h"

namespace platform {

void PostErrorInfo(const char16_t* source, const std::u16string& description) {
    ICreateErrorInfo* created = nullptr;
    if (FAILED(CreateErrorInfo(&created)) || created == nullptr) return;
    // The setters copy: the texts are not changed through the non-const pointers.
    created->SetSource(const_cast<LPOLESTR>(AsOleText(source)));
    created->SetDescription(const_cast<LPOLESTR>(AsOleText(description.c_str())));
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(created->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info))) &&
        info != nullptr) {
        SetErrorInfo(0, info);
        info->Release();
    }
    created->Release();
}

void ClearErrorInfo() {
    SetErrorInfo(0, nullptr);
}

std::u16string TakeErrorDescription() {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return {};
    std::u16string text;
    BSTR description = nullptr;
    if (SUCCEEDED(info->GetDescription(&description)) && description != nullptr) {
        try {
            text.assign(FromOleText(description), SysStringLen(description));
        } catch (...) {
            text.clear();
        }
    }
    SysFreeString(description);
    info->Release();
    return text;
}

} // namespace platform
