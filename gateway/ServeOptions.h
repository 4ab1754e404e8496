// What `qvt serve` is told: the broker, the drives and what is polled and may be written. The same
// settings come from the command line and from a JSON configuration file; the command line wins.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace gateway {

// The line's settings for the port service (qvtdevice::OpenOptions::thinkTime, latenessBound, rs485,
// rs485Before, rs485After, lowLatency, echo); unset: the port's own mapping or the port service's defaults.
struct LineSettings {
    std::optional<int> thinkMs;            // 0 to 1000
    std::optional<int> latenessMs;         // 1 to 5000
    std::optional<std::string> rs485;      // off, rts-on-send or rts-after-send
    std::optional<int> rs485BeforeMs;      // 0 to 1000
    std::optional<int> rs485AfterMs;       // 0 to 1000
    std::optional<std::string> lowLatency; // auto, on or off
    std::optional<std::string> echo;       // auto, on or off
    bool operator==(const LineSettings&) const = default;
};

// How a number is shown to a dashboard: its name, its unit and the factor from the drive's whole number
// to the value shown (shown = raw * scale); min, max and step, when given, bound a writable one (shown).
struct NumberInfo {
    std::string name; // empty: "Parameter N"
    std::string unit; // empty: none
    double scale = 1;
    std::optional<double> min, max, step;
    bool operator==(const NumberInfo&) const = default;
};

struct DriveLine {
    std::string name;       // the topic level: PREFIX/NAME/...
    std::string port;       // as qvt's -p takes it
    LineSettings line = {}; // this drive's own, before the options' own
    // This drive's own poll list, interval and writable set; unset: the options' own.
    std::optional<std::vector<int>> poll = {};
    std::optional<int> intervalMs = {};
    std::optional<std::set<int>> writable = {};
    std::map<int, NumberInfo> numbers = {}; // this drive's own, before the options' for the same number
    bool operator==(const DriveLine&) const = default;
};

// What one drive is served with, its own settings before the options'.
struct DriveSettings {
    std::vector<int> poll;
    int intervalMs = 1000;
    std::set<int> writable;
    LineSettings line;
    std::map<int, NumberInfo> numbers;
    bool operator==(const DriveSettings&) const = default;
};

struct ServeOptions {
    std::string broker = "mqtt://127.0.0.1:1883";
    std::string ca;             // the CA certificate file for mqtts://
    std::string cert, key;      // the client's certificate and its private key, PEM, for mqtts://
    std::string username;       // empty: connect without credentials
    std::string passwordFile;   // the password's file; else QVT_MQTT_PASSWORD
    std::string prefix = "qvt"; // one or more topic levels: qvt, plant/hall2
    std::vector<DriveLine> drives;
    std::vector<int> poll;      // the numbers read from every drive each interval
    int intervalMs = 1000;      // from the start of one poll cycle to the next
    int heartbeatS = 60;        // every value is published again this often, changed or not; 0: never
    std::set<int> writable;     // the only numbers a command may write
    std::string clientId;       // empty: DefaultClientId
    int timeoutMs = 1000;       // each drive's reply timeout
    int maxAgeMs = 30000;       // a write older than this is refused, never carried out late; 0: any age
    int claimWaitMs = 1000;     // how long the retained claims of the other gateways are waited for
    std::string mqtt = "3.1.1"; // the protocol version: 3.1.1 or 5
    LineSettings line;          // for every drive that sets none of its own
    std::string sparkplug;      // the Sparkplug B group of the gateway's edge node; empty: none
    std::map<int, NumberInfo> numbers; // the numbers' names, units and scales, for discovery
    std::string discovery;             // empty: none; "homeassistant": its MQTT discovery
    std::string discoveryPrefix = "homeassistant";
    bool retainValues = false; // the values published retained
    std::string alpn;          // the TLS application protocol offered; empty: none
    // SIGHUP: the settings gathered again (the configuration file read again, the command line over it);
    // false with why when they do not hold together. Empty: nothing to read again.
    std::function<bool(ServeOptions& options, std::string& why)> reload;
};

// Where the broker is, from mqtt://host[:port] or mqtts://host[:port].
struct BrokerAddress {
    std::string host;
    int port = 1883;
    bool tls = false;
};

// Each returns false with the reason in why, and leaves its output as it was.
bool ParseBroker(const std::string& url, BrokerAddress& address, std::string& why);
// NAME=PORT; NAME must be a single topic level.
bool ParseDriveLine(const std::string& text, DriveLine& line, std::string& why);
// N,N,A..B: parameter numbers 0 to 65535, appended in order.
bool ParseNumberList(const std::string& text, std::vector<int>& numbers, std::string& why);
// A single topic level without wildcards: the prefix and the names go into topics as they are.
bool IsTopicLevel(const std::string& text);
// One or more topic levels joined by / (plant/hall2): false with why for an empty level, a wildcard or a
// leading $ (the broker's own topics).
bool CheckTopicPrefix(const std::string& text, std::string& why);
// The settings a drive's line opens with: each one the drive's own where it has it, else the options'.
LineSettings SettingsFor(const ServeOptions& options, const DriveLine& drive);
// Everything a drive is served with: its own poll list, interval, writable set, line and numbers where it
// has them, else the options'.
DriveSettings ResolveDrive(const ServeOptions& options, const DriveLine& drive);

// Reads a JSON configuration file into options (keys as the long options: "broker", "drive", "poll", ...;
// "drives" and "numbers" are the file's own). A drive of "drives" is NAME: PORT, or NAME: {"port": PORT,
// "poll": LIST, "interval": MS, "writable": LIST, "think": MS, "lateness": MS, "rs485": MODE,
// "rs485-before": MS, "rs485-after": MS, "low-latency": MODE, "echo": MODE, "numbers": {...}} for settings
// of its own. "numbers" is {"N": {"name": TEXT, "unit": TEXT, "scale": X, "min": X, "max": X, "step": X}}.
bool LoadConfigFile(const std::string& path, ServeOptions& options, std::string& why);
// Everything the options need to hold together before anything starts.
bool CheckOptions(const ServeOptions& options, std::string& why);
// The broker password: the first line of the password file, else $QVT_MQTT_PASSWORD, else none.
bool ReadPassword(const ServeOptions& options, std::string& password, bool& given, std::string& why);
// The client identifier when none is given: qvt-HOST-XXXXXXXX, the hex from the prefix, the host and the
// names of the drives served. It stays the same across restarts (the broker keeps the session for it) and
// differs between gateways on one host that serve other drives.
std::string DefaultClientId(const ServeOptions& options);
std::string DefaultClientId(const ServeOptions& options, const std::string& host);

} // namespace gateway
