#include "gateway/ServeOptions.h"

#include <qvtdevice/Drive.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <unistd.h>

namespace gateway {

namespace {

bool ParseInt(std::string_view text, int low, int high, int& value) {
    int parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size() || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

// A JSON value that is either an array of numbers or the same list as text.
bool NumbersFromJson(const nlohmann::json& value, std::vector<int>& numbers, std::string& why) {
    if (value.is_string()) return ParseNumberList(value.get<std::string>(), numbers, why);
    if (!value.is_array()) {
        why = "a list of numbers must be an array or a text such as \"1000,1005\"";
        return false;
    }
    for (const nlohmann::json& item : value) {
        if (!item.is_number_integer() || item.get<long long>() < 0 || item.get<long long>() > 65535) {
            why = "not a parameter number (0 to 65535): " + item.dump();
            return false;
        }
        numbers.push_back(item.get<int>());
    }
    return true;
}

bool TextFromJson(const nlohmann::json& value, const char* key, std::string& target, std::string& why) {
    if (!value.is_string()) {
        why = std::string(key) + " must be a text";
        return false;
    }
    target = value.get<std::string>();
    return true;
}

bool IntFromJson(const nlohmann::json& value, const char* key, int low, int high, int& target,
                 std::string& why) {
    if (!value.is_number_integer() || value.get<long long>() < low || value.get<long long>() > high) {
        why = std::string(key) + " must be a whole number from " + std::to_string(low) + " to " +
              std::to_string(high);
        return false;
    }
    target = value.get<int>();
    return true;
}

bool OptionalIntFromJson(const nlohmann::json& value, const char* key, int low, int high,
                         std::optional<int>& target, std::string& why) {
    int parsed = 0;
    if (!IntFromJson(value, key, low, high, parsed, why)) return false;
    target = parsed;
    return true;
}

bool OptionalChoiceFromJson(const nlohmann::json& value, const char* key,
                            std::initializer_list<const char*> choices, std::optional<std::string>& target,
                            std::string& why) {
    std::string list;
    for (const char* choice : choices) {
        if (value.is_string() && value.get<std::string>() == choice) {
            target = choice;
            return true;
        }
        list += (list.empty() ? "" : ", ") + std::string(choice);
    }
    why = std::string(key) + " must be one of " + list;
    return false;
}

constexpr const char* kLineSettingKeys[] = {"think",       "lateness",    "rs485", "rs485-before",
                                            "rs485-after", "low-latency", "echo"};

bool IsLineSettingKey(const std::string& key) {
    for (const char* known : kLineSettingKeys)
        if (key == known) return true;
    return false;
}

// The keys of a line's settings; false with why for any other key.
bool LineSettingFromJson(const std::string& key, const nlohmann::json& value, LineSettings& line,
                         std::string& why) {
    if (key == "think") return OptionalIntFromJson(value, "think", 0, 1000, line.thinkMs, why);
    if (key == "lateness") return OptionalIntFromJson(value, "lateness", 1, 5000, line.latenessMs, why);
    if (key == "rs485")
        return OptionalChoiceFromJson(value, "rs485", {"off", "rts-on-send", "rts-after-send"}, line.rs485,
                                      why);
    if (key == "rs485-before")
        return OptionalIntFromJson(value, "rs485-before", 0, 1000, line.rs485BeforeMs, why);
    if (key == "rs485-after")
        return OptionalIntFromJson(value, "rs485-after", 0, 1000, line.rs485AfterMs, why);
    if (key == "low-latency")
        return OptionalChoiceFromJson(value, "low-latency", {"auto", "on", "off"}, line.lowLatency, why);
    if (key == "echo") return OptionalChoiceFromJson(value, "echo", {"auto", "on", "off"}, line.echo, why);
    why = "unknown key \"" + key + "\"";
    return false;
}

bool OptionalNumberFromJson(const nlohmann::json& value, const char* key, std::optional<double>& target,
                            std::string& why) {
    if (!value.is_number()) {
        why = std::string(key) + " must be a number";
        return false;
    }
    target = value.get<double>();
    return true;
}

// {"1020": {"name": "Speed", "unit": "rpm", "scale": 0.1, "min": 0, "max": 300, "step": 0.1}}
bool NumbersInfoFromJson(const nlohmann::json& value, std::map<int, NumberInfo>& numbers, std::string& why) {
    if (!value.is_object()) {
        why = "numbers must be an object of \"N\": {\"name\": ..., \"unit\": ..., \"scale\": ...}";
        return false;
    }
    std::map<int, NumberInfo> parsed = numbers;
    for (const auto& [key, about] : value.items()) {
        int number = 0;
        if (!ParseInt(key, 0, 65535, number) || (key.size() > 1 && key.front() == '0')) {
            why = "numbers: not a parameter number (0 to 65535): \"" + key + "\"";
            return false;
        }
        if (!about.is_object()) {
            why = "numbers: " + key + " must be an object such as {\"name\": \"Speed\", \"unit\": \"rpm\"}";
            return false;
        }
        NumberInfo info;
        for (const auto& [field, setting] : about.items()) {
            bool ok = true;
            if (field == "name") {
                ok = TextFromJson(setting, "name", info.name, why);
            } else if (field == "unit") {
                ok = TextFromJson(setting, "unit", info.unit, why);
            } else if (field == "scale") {
                std::optional<double> scale;
                ok = OptionalNumberFromJson(setting, "scale", scale, why);
                if (ok && *scale == 0) {
                    why = "scale must not be 0";
                    ok = false;
                }
                if (ok) info.scale = *scale;
            } else if (field == "min") {
                ok = OptionalNumberFromJson(setting, "min", info.min, why);
            } else if (field == "max") {
                ok = OptionalNumberFromJson(setting, "max", info.max, why);
            } else if (field == "step") {
                ok = OptionalNumberFromJson(setting, "step", info.step, why);
                if (ok && *info.step <= 0) {
                    why = "step must be more than 0";
                    ok = false;
                }
            } else {
                why = "unknown key \"" + field + "\"";
                ok = false;
            }
            if (!ok) {
                why = "numbers: " + key + ": " + why;
                return false;
            }
        }
        parsed[number] = info;
    }
    numbers = parsed;
    return true;
}

// NAME: PORT, or NAME: {"port": PORT, "poll": LIST, "think": MS, ...}.
bool DriveFromJson(const std::string& name, const nlohmann::json& value, DriveLine& drive, std::string& why) {
    if (value.is_string()) return ParseDriveLine(name + "=" + value.get<std::string>(), drive, why);
    if (!value.is_object() || !value.contains("port") || !value["port"].is_string()) {
        why = "the port of drive " + name + " must be a text, or the text \"port\" of an object";
        return false;
    }
    DriveLine parsed;
    if (!ParseDriveLine(name + "=" + value["port"].get<std::string>(), parsed, why)) return false;
    for (const auto& [key, setting] : value.items()) {
        bool ok = true;
        if (key == "port") {
            continue;
        } else if (key == "poll") {
            ok = NumbersFromJson(setting, parsed.poll.emplace(), why);
        } else if (key == "interval") {
            ok = IntFromJson(setting, "interval", 10, 3600000, parsed.intervalMs.emplace(), why);
        } else if (key == "writable") {
            std::vector<int> numbers;
            ok = NumbersFromJson(setting, numbers, why);
            parsed.writable = std::set<int>(numbers.begin(), numbers.end());
        } else if (key == "numbers") {
            ok = NumbersInfoFromJson(setting, parsed.numbers, why);
        } else {
            ok = LineSettingFromJson(key, setting, parsed.line, why);
        }
        if (!ok) {
            why = "drive " + name + ": " + why;
            return false;
        }
    }
    drive = parsed;
    return true;
}

bool BoolFromJson(const nlohmann::json& value, const char* key, bool& target, std::string& why) {
    if (!value.is_boolean()) {
        why = std::string(key) + " must be true or false";
        return false;
    }
    target = value.get<bool>();
    return true;
}

bool ApplyJson(const nlohmann::json& config, ServeOptions& options, std::string& why) {
    if (!config.is_object()) {
        why = "the configuration must be a JSON object";
        return false;
    }
    for (const auto& [key, value] : config.items()) {
        bool ok = true;
        // The keys are the long options' names; the older client_id and password_file are taken too.
        if (key == "broker") {
            ok = TextFromJson(value, "broker", options.broker, why);
        } else if (key == "ca") {
            ok = TextFromJson(value, "ca", options.ca, why);
        } else if (key == "cert") {
            ok = TextFromJson(value, "cert", options.cert, why);
        } else if (key == "key") {
            ok = TextFromJson(value, "key", options.key, why);
        } else if (key == "username") {
            ok = TextFromJson(value, "username", options.username, why);
        } else if (key == "password-file" || key == "password_file") {
            ok = TextFromJson(value, "password-file", options.passwordFile, why);
        } else if (key == "password") {
            // A password in a file that is passed around, copied and shown is no longer one.
            why = "no password in the configuration: put it in password-file or QVT_MQTT_PASSWORD";
            ok = false;
        } else if (key == "prefix") {
            ok = TextFromJson(value, "prefix", options.prefix, why);
        } else if (key == "client-id" || key == "client_id") {
            ok = TextFromJson(value, "client-id", options.clientId, why);
        } else if (key == "interval") {
            ok = IntFromJson(value, "interval", 10, 3600000, options.intervalMs, why);
        } else if (key == "heartbeat") {
            ok = IntFromJson(value, "heartbeat", 0, 86400, options.heartbeatS, why);
        } else if (key == "timeout") {
            ok = IntFromJson(value, "timeout", 1, 65535, options.timeoutMs, why);
        } else if (key == "max-age") {
            ok = IntFromJson(value, "max-age", 0, 86400000, options.maxAgeMs, why);
        } else if (key == "mqtt") {
            ok = TextFromJson(value, "mqtt", options.mqtt, why);
        } else if (key == "sparkplug") {
            ok = TextFromJson(value, "sparkplug", options.sparkplug, why);
        } else if (key == "claim-wait") {
            ok = IntFromJson(value, "claim-wait", 0, 60000, options.claimWaitMs, why);
        } else if (IsLineSettingKey(key)) {
            ok = LineSettingFromJson(key, value, options.line, why);
        } else if (key == "poll") {
            options.poll.clear();
            ok = NumbersFromJson(value, options.poll, why);
        } else if (key == "writable") {
            std::vector<int> numbers;
            ok = NumbersFromJson(value, numbers, why);
            options.writable = {numbers.begin(), numbers.end()};
        } else if (key == "numbers") {
            ok = NumbersInfoFromJson(value, options.numbers, why);
        } else if (key == "discovery") {
            ok = TextFromJson(value, "discovery", options.discovery, why);
        } else if (key == "discovery-prefix") {
            ok = TextFromJson(value, "discovery-prefix", options.discoveryPrefix, why);
        } else if (key == "retain-values") {
            ok = BoolFromJson(value, "retain-values", options.retainValues, why);
        } else if (key == "alpn") {
            ok = TextFromJson(value, "alpn", options.alpn, why);
        } else if (key == "drives" || key == "drive") {
            // {"press": "tcp://10.0.0.5:4001"} or ["press=tcp://10.0.0.5:4001"]; "drive" as the option
            // has it, one "press=tcp://10.0.0.5:4001" too
            options.drives.clear();
            if (value.is_string() && key == "drive") {
                ok = ParseDriveLine(value.get<std::string>(), options.drives.emplace_back(), why);
            } else if (value.is_object()) {
                for (const auto& [name, port] : value.items()) {
                    if (!DriveFromJson(name, port, options.drives.emplace_back(), why)) {
                        ok = false;
                        break;
                    }
                }
            } else if (value.is_array()) {
                for (const nlohmann::json& item : value) {
                    if (!item.is_string() ||
                        !ParseDriveLine(item.get<std::string>(), options.drives.emplace_back(), why)) {
                        if (why.empty()) why = "a drive must be a text NAME=PORT";
                        ok = false;
                        break;
                    }
                }
            } else {
                why = key + " must be an object of NAME: PORT or an array of NAME=PORT";
                ok = false;
            }
        } else {
            why = "unknown key \"" + key + "\"";
            ok = false;
        }
        if (!ok) return false;
    }
    return true;
}

} // namespace

bool IsTopicLevel(const std::string& text) {
    return !text.empty() && text.find_first_of("/+#") == std::string::npos &&
           text.find('\0') == std::string::npos;
}

bool CheckTopicPrefix(const std::string& text, std::string& why) {
    if (text.empty()) {
        why = "the prefix is empty";
        return false;
    }
    if (text.front() == '$') {
        why = "the prefix starts with $, which the broker keeps for its own topics: " + text;
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = text.find('/', start);
        const std::string level =
            text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (level.empty()) {
            why = "the prefix has an empty level (a / at its start, its end or twice): " + text;
            return false;
        }
        if (!IsTopicLevel(level)) {
            why = "the prefix's level \"" + level + "\" holds a wildcard (+ or #): " + text;
            return false;
        }
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

DriveSettings ResolveDrive(const ServeOptions& options, const DriveLine& drive) {
    DriveSettings settings;
    settings.poll = drive.poll ? *drive.poll : options.poll;
    settings.intervalMs = drive.intervalMs ? *drive.intervalMs : options.intervalMs;
    settings.writable = drive.writable ? *drive.writable : options.writable;
    settings.line = SettingsFor(options, drive);
    settings.numbers = options.numbers;
    for (const auto& [number, info] : drive.numbers)
        settings.numbers[number] = info;
    return settings;
}

LineSettings SettingsFor(const ServeOptions& options, const DriveLine& drive) {
    LineSettings settings;
    settings.thinkMs = drive.line.thinkMs ? drive.line.thinkMs : options.line.thinkMs;
    settings.latenessMs = drive.line.latenessMs ? drive.line.latenessMs : options.line.latenessMs;
    settings.rs485 = drive.line.rs485 ? drive.line.rs485 : options.line.rs485;
    settings.rs485BeforeMs = drive.line.rs485BeforeMs ? drive.line.rs485BeforeMs : options.line.rs485BeforeMs;
    settings.rs485AfterMs = drive.line.rs485AfterMs ? drive.line.rs485AfterMs : options.line.rs485AfterMs;
    settings.lowLatency = drive.line.lowLatency ? drive.line.lowLatency : options.line.lowLatency;
    settings.echo = drive.line.echo ? drive.line.echo : options.line.echo;
    return settings;
}

bool ParseBroker(const std::string& url, BrokerAddress& address, std::string& why) {
    BrokerAddress parsed;
    std::string_view rest = url;
    if (rest.starts_with("mqtt://")) {
        rest.remove_prefix(7);
    } else if (rest.starts_with("mqtts://")) {
        rest.remove_prefix(8);
        parsed.tls = true;
        parsed.port = 8883;
    } else {
        why = "the broker must be mqtt://host[:port] or mqtts://host[:port]: " + url;
        return false;
    }
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    std::string_view host = rest;
    if (rest.starts_with("[")) {
        // [::1]:1883
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            why = "no closing ] in the broker's address: " + url;
            return false;
        }
        host = rest.substr(1, close - 1);
        rest.remove_prefix(close + 1);
    } else {
        const std::size_t colon = rest.rfind(':');
        host = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon);
    }
    if (!rest.empty()) {
        if (rest.front() != ':' || !ParseInt(rest.substr(1), 1, 65535, parsed.port)) {
            why = "not a port number in " + url;
            return false;
        }
    }
    if (host.empty() || host.find('/') != std::string_view::npos) {
        why = "no host in " + url;
        return false;
    }
    parsed.host = std::string(host);
    address = parsed;
    return true;
}

bool ParseDriveLine(const std::string& text, DriveLine& line, std::string& why) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size()) {
        why = "a drive is NAME=PORT: " + text;
        return false;
    }
    DriveLine parsed{text.substr(0, equals), text.substr(equals + 1)};
    if (!IsTopicLevel(parsed.name) || parsed.name == "gateway") {
        why = "a drive's name is one topic level, without /, + or #, and not \"gateway\": " + parsed.name;
        return false;
    }
    line = parsed;
    return true;
}

bool ParseNumberList(const std::string& text, std::vector<int>& numbers, std::string& why) {
    std::vector<int> parsed;
    std::string_view rest = text;
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        const std::size_t dots = item.find("..");
        int first = 0, last = 0;
        const bool ok = dots == std::string_view::npos
                            ? ParseInt(item, 0, 65535, first) && ParseInt(item, 0, 65535, last)
                            : ParseInt(item.substr(0, dots), 0, 65535, first) &&
                                  ParseInt(item.substr(dots + 2), 0, 65535, last) && first <= last;
        if (!ok) {
            why = "not a parameter number or range (0 to 65535, A..B): " + std::string(item);
            return false;
        }
        for (int number = first; number <= last; ++number)
            parsed.push_back(number);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    numbers.insert(numbers.end(), parsed.begin(), parsed.end());
    return true;
}

bool LoadConfigFile(const std::string& path, ServeOptions& options, std::string& why) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        why = "cannot read the configuration file " + path;
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    const nlohmann::json config = nlohmann::json::parse(text.str(), nullptr, false);
    if (config.is_discarded()) {
        why = path + ": not valid JSON";
        return false;
    }
    ServeOptions loaded = options;
    if (!ApplyJson(config, loaded, why)) {
        why = path + ": " + why;
        return false;
    }
    options = loaded;
    return true;
}

bool CheckOptions(const ServeOptions& options, std::string& why) {
    BrokerAddress address;
    if (!ParseBroker(options.broker, address, why)) return false;
    if ((!options.ca.empty() || !options.cert.empty() || !options.key.empty()) && !address.tls) {
        why = "--ca, --cert and --key go with an mqtts:// broker";
        return false;
    }
    if (options.mqtt != "3.1.1" && options.mqtt != "5") {
        why = "--mqtt is 3.1.1 or 5: " + options.mqtt;
        return false;
    }
    if (options.cert.empty() != options.key.empty()) {
        why = "--cert and --key go together: the client's certificate and its private key";
        return false;
    }
    if (!CheckTopicPrefix(options.prefix, why)) return false;
    if (!options.alpn.empty() && !address.tls) {
        why = "--alpn goes with an mqtts:// broker";
        return false;
    }
    if (!options.discovery.empty() && options.discovery != "homeassistant") {
        why = "--discovery is homeassistant: " + options.discovery;
        return false;
    }
    if (!options.discovery.empty()) {
        std::string prefixWhy;
        if (!CheckTopicPrefix(options.discoveryPrefix, prefixWhy)) {
            why = "--discovery-prefix: " + prefixWhy;
            return false;
        }
    }
    if (!options.clientId.empty() && !IsTopicLevel(options.clientId)) {
        why = "the client id is one topic level, without /, + or #: " + options.clientId;
        return false;
    }
    if (!options.sparkplug.empty() && !IsTopicLevel(options.sparkplug)) {
        why = "the Sparkplug B group is one topic level, without /, + or #: " + options.sparkplug;
        return false;
    }
    if (options.drives.empty()) {
        why = "no drive: give --drive NAME=PORT (or \"drives\" in the configuration)";
        return false;
    }
    for (std::size_t i = 0; i < options.drives.size(); ++i)
        for (std::size_t j = i + 1; j < options.drives.size(); ++j)
            if (options.drives[i].name == options.drives[j].name) {
                why = "two drives are named " + options.drives[i].name;
                return false;
            }
    if (options.intervalMs < 10) {
        why = "the interval is 10 ms at least";
        return false;
    }
    // A number no write changes would only be refused at each command: it is a slip in the settings.
    for (const int number : options.writable)
        if (const auto checked = qvtdevice::CheckWrite(number, 0); !checked.ok()) {
            why = "--writable " + std::to_string(number) + ": " + checked.text;
            return false;
        }
    for (const DriveLine& drive : options.drives)
        for (const int number : drive.writable.value_or(std::set<int>{}))
            if (const auto checked = qvtdevice::CheckWrite(number, 0); !checked.ok()) {
                why = "drive " + drive.name + ": writable " + std::to_string(number) + ": " + checked.text;
                return false;
            }
    return true;
}

bool ReadPassword(const ServeOptions& options, std::string& password, bool& given, std::string& why) {
    given = false;
    if (!options.passwordFile.empty()) {
        std::ifstream file(options.passwordFile, std::ios::binary);
        if (!file) {
            why = "cannot read the password file " + options.passwordFile;
            return false;
        }
        std::string line;
        std::getline(file, line);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        password = line;
        given = true;
        return true;
    }
    if (const char* fromEnvironment = std::getenv("QVT_MQTT_PASSWORD")) {
        password = fromEnvironment;
        given = true;
    }
    return true;
}

std::string DefaultClientId(const ServeOptions& options, const std::string& host) {
    // FNV-1a over what tells this gateway from the others: a hash, not a secret.
    std::vector<std::string> names;
    for (const DriveLine& drive : options.drives)
        names.push_back(drive.name);
    std::sort(names.begin(), names.end());
    std::uint32_t hash = 2166136261u;
    const auto mix = [&hash](const std::string& text) {
        for (const char c : text) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 16777619u;
        }
        hash ^= 0xFFu; // a separator no name holds
        hash *= 16777619u;
    };
    mix(options.prefix);
    mix(host);
    for (const std::string& name : names)
        mix(name);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(hash));
    std::string id = "qvt-" + (host.empty() ? std::string("gateway") : host) + "-" + hex;
    for (char& c : id)
        if (c == '/' || c == '+' || c == '#') c = '_';
    return id;
}

std::string DefaultClientId(const ServeOptions& options) {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    return DefaultClientId(options, host);
}

} // namespace gateway
