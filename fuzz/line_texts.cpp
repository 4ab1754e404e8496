// Arbitrary text as every line text of the host and of the port service: the object's configuration string
// and the argument of Init (read here afresh from the rules the object follows, and compared), the line
// definition the port service takes from Open, an endpoint ("/dev/ttyUSB0", "tcp://host:port",
// "tcp://[::1]:port"), and a port map file. Besides the agreement with the rules: the line definition the
// object builds is always one the port service takes, for the port the object reports; the configuration
// string it gives back reads back to itself; an endpoint's parts make it again.
#include "fuzz/support/InProcessPortService.h"
#include "link/QvtLink.h"
#include "module/QvtClassFactory.h"
#include "platform/Text.h"
#include "portservice/Endpoint.h"
#include "portservice/LineDefinition.h"
#include "portservice/PortMap.h"
#include "portservice/SystemLines.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using fuzzsupport::Check;
using portservice::Endpoint;
using portservice::LineDefinition;
using portservice::PortMap;

constexpr std::string_view kTcpScheme = "tcp://";
constexpr std::string_view kRfc2217Scheme = "rfc2217://";
constexpr int kMappedPorts[] = {1, 3, 8, 10, 256};

// Notes the line definition of every Open.
class LineRecorder final : public fuzzsupport::InProcessPortService {
public:
    HRESULT STDMETHODCALLTYPE Open(const OLECHAR* settings) override {
        ++opens;
        text = settings == nullptr ? std::string() : platform::WideToAnsi(platform::FromOleText(settings));
        return S_OK;
    }
    int opens = 0;
    std::string text;
};

LineRecorder& Recorder() {
    static LineRecorder recorder;
    static const bool served = (fuzzsupport::ServeAsPortService(recorder), true);
    (void)served;
    return recorder;
}

std::string& PortsFile() {
    static std::string path;
    return path;
}

class HostString {
public:
    explicit HostString(const std::u16string& text)
        : text_(SysAllocStringLen(platform::AsOleText(text.c_str()), static_cast<UINT>(text.size()))) {}
    ~HostString() { SysFreeString(text_); }
    HostString(const HostString&) = delete;
    HostString& operator=(const HostString&) = delete;
    BSTR get() const { return text_; }

private:
    BSTR text_;
};

std::string FromHost(BSTR text) {
    if (text == nullptr) return {};
    return platform::WideToAnsi(std::u16string_view(platform::FromOleText(text), SysStringLen(text)));
}

// ---- The rules of the object's texts, written out again. ----

// Maximal runs of characters that are not separators.
std::vector<std::string> Fields(std::string_view text, std::string_view separators) {
    std::vector<std::string> fields;
    std::string field;
    for (const char c : text) {
        if (separators.find(c) != std::string_view::npos) {
            if (!field.empty()) fields.push_back(field);
            field.clear();
        } else {
            field.push_back(c);
        }
    }
    if (!field.empty()) fields.push_back(field);
    return fields;
}

// The second field of "word:value", or the only one.
std::optional<std::string> ValueOf(std::string_view text) {
    const auto fields = Fields(text, ":");
    if (fields.empty()) return std::nullopt;
    return fields.size() == 1 ? fields[0] : fields[1];
}

// As atoi reads the start of a field; digits beyond 32 bits keep their low 32 bits. Written apart from the
// object's own reading (the C library's classes, wide arithmetic reduced at the end), so that the two agree
// only when both are right.
std::int32_t LeadingNumber(std::string_view field) {
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    const auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    auto at = field.begin();
    while (at != field.end() && isSpace(*at))
        ++at;
    int sign = 1;
    if (at != field.end() && (*at == '+' || *at == '-')) sign = *at++ == '-' ? -1 : 1;
    std::uint64_t value = 0;
    for (; at != field.end() && isDigit(*at); ++at)
        value = (value * 10 + static_cast<std::uint64_t>(*at - '0')) % (std::uint64_t{1} << 32);
    if (sign < 0) value = ((std::uint64_t{1} << 32) - value) % (std::uint64_t{1} << 32);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// The port number a port text names, when it is 1 to 8.
std::optional<int> PortOf(std::string_view portText) {
    const auto fields = Fields(portText, ",");
    const std::int32_t number = fields.empty() ? 1 : LeadingNumber(fields[0]);
    if (number < 1 || number > 8) return std::nullopt;
    return number;
}

std::string LineSpec(int port) {
    return "COM:" + std::to_string(port) + ",9600,E,8,1";
}

std::int32_t CodeOf(int port) {
    return PortCodes[static_cast<std::size_t>(port - 1)].code;
}

// The host's text as the object reads it: up to its first NUL, in the ANSI code page.
std::string AsRead(const std::u16string& wide) {
    return platform::WideToAnsi(std::u16string_view(wide.c_str()));
}

// ---- The checks. ----

void CheckConfString(const std::u16string& wide) {
    QvtLink link(ModuleLinkHost, nullptr);
    HostString value(wide);
    Check(link.put_ConfString(value.get()) == S_OK);

    const std::string text = AsRead(wide);
    std::int32_t timeout = QvtLink::kDefaultTimeout;
    int port = 1;
    const auto parts = Fields(text, "#");
    if (!parts.empty()) {
        if (const auto timeoutText = ValueOf(parts[0])) {
            const auto fields = Fields(*timeoutText, ",");
            if (!fields.empty()) timeout = LeadingNumber(fields[0]);
        }
    }
    if (parts.size() >= 2) {
        if (const auto portText = ValueOf(parts[1])) port = PortOf(*portText).value_or(1);
    }
    const std::string expected = "Qvt:" + std::to_string(timeout) + "#" + LineSpec(port);

    BSTR conf = nullptr;
    Check(link.get_ConfString(&conf) == S_OK);
    const std::string given = FromHost(conf);
    SysFreeString(conf);
    Check(given == expected);
    SHORT timeoutSetting = 0;
    SHORT portCode = 0;
    Check(link.get_TimeOut(&timeoutSetting) == S_OK && timeoutSetting == static_cast<SHORT>(timeout));
    Check(link.get_Port(&portCode) == S_OK && portCode == CodeOf(port));
    Check(LineDefinition::ParsePort(link.BuildLineSpec()) == port);

    // What the object gives back reads back to itself.
    HostString again(platform::AnsiToWide(given));
    Check(link.put_ConfString(again.get()) == S_OK);
    Check(link.get_ConfString(&conf) == S_OK);
    Check(FromHost(conf) == given);
    SysFreeString(conf);

    // The parts on their own: the timeout part always reads; a port part that names no port changes nothing.
    Check(link.ParseTimeoutPart(text));
    const auto timeoutFields = Fields(text, ",");
    const std::int32_t timeoutRead = timeoutFields.empty() ? timeout : LeadingNumber(timeoutFields[0]);
    Check(link.get_TimeOut(&timeoutSetting) == S_OK && timeoutSetting == static_cast<SHORT>(timeoutRead));
    const bool named = link.ParsePortPart(text);
    Check(named == PortOf(text).has_value());
    Check(link.get_Port(&portCode) == S_OK && portCode == CodeOf(named ? *PortOf(text) : port));
}

void CheckInit(const std::u16string& wide, const std::uint8_t* data, std::size_t size) {
    LineRecorder& recorder = Recorder();
    recorder.opens = 0;
    {
        QvtLink link(ModuleLinkHost, nullptr);
        // Any port code the host may have set before: Init does not go by it.
        if (size >= 2) link.put_Port(static_cast<SHORT>(data[0] | data[1] << 8));
        const std::int32_t code = size >= 2 ? static_cast<SHORT>(data[0] | data[1] << 8) : 1;
        const auto spec = LineDefinition::ParsePort(link.BuildLineSpec());
        Check(spec && *spec >= 1 && *spec <= 8);
        bool known = false;
        for (const PortCodeRow& row : PortCodes)
            known = known || row.code == code;
        Check(known ? CodeOf(*spec) == code : *spec == 1);

        HostString name(wide);
        Check(link.Init(name.get()) == S_OK);
        Check(recorder.opens == 1);
        int port = 1;
        const std::string text = AsRead(wide);
        if (!text.empty()) {
            if (const auto portText = ValueOf(text)) port = PortOf(*portText).value_or(1);
        }
        Check(recorder.text == LineSpec(port));
        Check(LineDefinition::ParsePort(recorder.text) == port);
        SHORT portCode = 0;
        LONG active = 0;
        Check(link.get_Port(&portCode) == S_OK && portCode == CodeOf(port));
        Check(link.get_Active(&active) == S_OK && active == 1);
    }
    Check(recorder.RefCount() == 0);
}

void CheckLineDefinition(std::string_view text) {
    const auto port = LineDefinition::ParsePort(text);
    if (!port) return;
    Check(*port >= 1 && *port <= LineDefinition::kMaxPort);
    // Only "COM" in any case, an optional colon, the number as written without leading zeros, the format.
    const std::size_t comma = text.find(',');
    const bool colon = text.size() > 3 && text[3] == ':';
    const std::string_view format = text.substr(comma + 1);
    Check(format == "9600,E,8,1" || format == "9600,e,8,1");
    Check(text == std::string(text.substr(0, 3)) + (colon ? ":" : "") + std::to_string(*port) + "," +
                      std::string(format));
    for (std::size_t i = 0; i < 3; ++i)
        Check(std::toupper(static_cast<unsigned char>(text[i])) == "COM"[i]);
}

void CheckEndpoint(std::string_view text) {
    const auto endpoint = Endpoint::Parse(text);
    // Settings of the line follow the first semicolon; they may be refused, the rest is judged alone.
    const bool settings = text.find(';') != std::string_view::npos;
    text = text.substr(0, text.find(';'));
    const bool tcp = text.substr(0, kTcpScheme.size()) == kTcpScheme;
    const bool rfc2217 = text.substr(0, kRfc2217Scheme.size()) == kRfc2217Scheme;
    if (!endpoint) {
        Check(text.empty() || tcp || rfc2217 || settings);
        return;
    }
    if (endpoint->kind == Endpoint::Kind::Device) {
        Check(!tcp && !rfc2217 && endpoint->device == text && endpoint->Key() == text);
        return;
    }
    Check(endpoint->kind == (tcp ? Endpoint::Kind::Tcp : Endpoint::Kind::Rfc2217));
    Check((tcp || rfc2217) && !endpoint->host.empty() && endpoint->tcpPort >= 1);
    const std::string scheme(tcp ? kTcpScheme : kRfc2217Scheme);
    const std::string port = std::to_string(endpoint->tcpPort);
    Check(endpoint->Key() == scheme + endpoint->host + ":" + port);
    // In brackets, any host comes back as it was; without them, one that does not start with a bracket.
    const auto bracketed = Endpoint::Parse(scheme + "[" + endpoint->host + "]:" + port);
    Check(bracketed && bracketed->kind == endpoint->kind && bracketed->host == endpoint->host &&
          bracketed->tcpPort == endpoint->tcpPort);
    if (endpoint->host.front() != '[') {
        const auto again = Endpoint::Parse(endpoint->Key());
        Check(again && again->host == endpoint->host && again->tcpPort == endpoint->tcpPort);
    }
}

bool WritePortsFile(std::string_view text) {
    std::FILE* file = std::fopen(PortsFile().c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

void CheckPortMap(std::string_view text) {
    const bool written = WritePortsFile(text);
    for (const int port : kMappedPorts) {
        const std::string mapped = PortMap::LookUpSettings(text, port);
        Check(mapped.find('\n') == std::string::npos && text.find(mapped) != std::string_view::npos);
        if (!mapped.empty()) {
            Check(!std::isspace(static_cast<unsigned char>(mapped.front())));
            Check(!std::isspace(static_cast<unsigned char>(mapped.back())));
        }
        if (written)
            Check(PortMap::EndpointTextFor(port) ==
                  (mapped.empty() ? portservice::DefaultDeviceFor(port) : mapped));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::error_code error;
    std::filesystem::path folder = "/dev/shm";
    if (!std::filesystem::is_directory(folder, error)) folder = std::filesystem::temp_directory_path(error);
    const std::string stem =
        "qvt-fuzz-lines-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}());
    PortsFile() = (folder / (stem + ".ports")).string();
    // The object looks for its catalogue through the registry: a file that is never there.
    ::setenv("QVT_REGISTRY", (folder / (stem + "-none.reg")).string().c_str(), 1);
    ::setenv("QVT_PORTS_FILE", PortsFile().c_str(), 1);
    for (const int port : kMappedPorts)
        ::unsetenv(("QVT_PORT_COM" + std::to_string(port)).c_str());
    std::atexit([] { std::remove(PortsFile().c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckLineDefinition(text);
    CheckEndpoint(text);
    CheckPortMap(text);
    const std::u16string wide = platform::AnsiToWide(text);
    CheckConfString(wide);
    CheckInit(wide, data, size);
    return 0;
}
