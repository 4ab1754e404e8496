#include "host/LineHandOver.h"

#include "platform/ClassCreation.h"
#include "platform/Text.h"
#include "port/IPortService.h"

#include <cstdio>

namespace qvtdevice {

namespace {

std::string HexResult(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

std::string Creating(HRESULT created) {
    std::string why = platform::LastCreationFailure();
    if (why.empty()) why = HexResult(created);
    return "the port service Linewarden.Linewarden.1 cannot be created: " + why +
           " (register it: regsvr libqvtportservice.so on Linux, regsvr32 qvtportservice.dll on Windows)";
}

} // namespace

IHostLine* LineHandOver::HostLineOf() {
    if (lines_ == nullptr) return nullptr;
    IPortHostLines* cancels = nullptr;
    if (FAILED(lines_->QueryInterface(IID_IPortHostLines, reinterpret_cast<void**>(&cancels))))
        return nullptr;
    IHostLine* cancel = nullptr;
    if (FAILED(cancels->HostLineOf(&cancel))) cancel = nullptr;
    cancels->Release();
    return cancel;
}

std::string PortServiceProblem() {
    IUnknown* service = nullptr;
    const HRESULT created = platform::CreateInstanceByProgId(kPortServiceProgId, IID_IUnknown,
                                                             reinterpret_cast<void**>(&service));
    if (FAILED(created)) return Creating(created);
    service->Release();
    return {};
}

LineHandOver::~LineHandOver() {
    if (lines_ == nullptr) return;
    lines_->ForgetLine();
    lines_->Release();
}

bool LineHandOver::Hand(const ResolvedLine& line, const std::string& traceFile, std::string& why) {
    if (lines_ == nullptr) {
        const HRESULT created = platform::CreateInstanceByProgId(kPortServiceProgId, IID_IPortLines,
                                                                 reinterpret_cast<void**>(&lines_));
        if (created == E_NOINTERFACE) {
            lines_ = nullptr;
            why = line.label + ": the port service Linewarden.Linewarden.1 takes no line from a host";
            return false;
        }
        if (FAILED(created)) {
            lines_ = nullptr;
            why = line.label + ": " + Creating(created);
            return false;
        }
    }
    const std::u16string endpoint = platform::AnsiToWide(line.endpointText);
    const std::u16string name = platform::AnsiToWide(line.label);
    const std::u16string trace = platform::AnsiToWide(traceFile);
    const HRESULT handed =
        lines_->HandLine(static_cast<ULONG>(line.objectPort), platform::AsOleText(endpoint.c_str()),
                         platform::AsOleText(name.c_str()), platform::AsOleText(trace.c_str()));
    if (FAILED(handed))
        why = line.label + ": the port service did not take the line (" + HexResult(handed) + ")";
    return SUCCEEDED(handed);
}

} // namespace qvtdevice
