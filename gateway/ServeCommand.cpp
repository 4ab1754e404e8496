#include "gateway/ServeCommand.h"

#include "gateway/Gateway.h"
#include "gateway/ServeOptions.h"

#include <cstdio>
#include <memory>

namespace gateway {

namespace {

const char* const kServeFooter = R"(
Topics, for each drive NAME (PREFIX is qvt unless --prefix says otherwise; ID is the client id):
  PREFIX/NAME/state         online or offline (retained); why it is offline in PREFIX/NAME/error
  PREFIX/NAME/ident         the identification and the serving gateway's ID, JSON (retained)
  PREFIX/NAME/owner         the claim of the gateway that serves the drive, JSON (retained)
  PREFIX/NAME/param/N       {"value": ..., "time": "..."} when it changes and at every heartbeat
  PREFIX/NAME/status        the status word with its conditions named, JSON
  PREFIX/NAME/write/N       a number, or {"value": 5, "id": "..."}: writes N (only one of --writable) and
                            reads it back; the answer, with the id, comes on PREFIX/NAME/reply (with
                            --mqtt 5, on the command's response topic with its correlation data)
  PREFIX/NAME/get/history   the drive's history, as JSON on PREFIX/NAME/history
  PREFIX/gateway/ID/state   online, or offline (the broker's last will)
  PREFIX/gateway/ID/drives  the drives this gateway serves and those it refused, JSON (retained)
  PREFIX/gateway/ID/session which process holds the gateway's broker session (retained)
  PREFIX/gateway/ID/health  the gateway's counters at every heartbeat: polls, poll failures, commands,
                            reconnections, what waits; JSON
With --discovery homeassistant: DISCOVERY/sensor|number/PREFIX_NAME/param_N/config (retained), sent
again when DISCOVERY/status says online.
PREFIX may have several levels (plant/hall2). SIGHUP reads the --config file again: drives added and
removed, the others untouched.
A drive is available only while PREFIX/NAME/state and PREFIX/gateway/ID/state are both online.
With --sparkplug GROUP, the gateway is also the Sparkplug B edge node ID of GROUP, on a connection of its
own (client id ID-sparkplug): spBv1.0/GROUP/NBIRTH|NDEATH|NCMD/ID and DBIRTH|DDATA|DDEATH|DCMD/ID/NAME,
each polled number a metric param/N and the status word status; a DCMD writes as PREFIX/NAME/write/N.
The password comes from --password-file or $QVT_MQTT_PASSWORD, never from the command line.
The same settings may come from --config FILE, a JSON object with the long option names as keys
("broker", "drives": {"NAME": "PORT"}, "poll": [1000, 1005], "password-file", "client-id", ...); the
command line wins over the file. A drive may have settings of its own there, before the global ones:
"drives": {"NAME": {"port": "PORT", "poll": [1003], "interval": 250, "writable": [1020], "think": 20}};
"numbers": {"1020": {"name": "Speed", "unit": "rpm", "scale": 0.1}} names the numbers for discovery.
Exit codes: 0 a clean stop, 2 options that do not hold together, 3 the broker refused the login 3 times,
4 another client with the same client id took the session over 3 times, 5 the gateway's module is missing.

Example:
  qvt serve --broker mqtt://127.0.0.1:1883 --drive press=sim --poll 1000..1003 --writable 1020)";

// What the command line gave, kept apart from the configuration file so that it can win over it.
struct CommandLine {
    std::string config, broker, ca, cert, key, username, passwordFile, prefix, clientId, mqtt, rs485,
        lowLatency, echo, discovery, discoveryPrefix, alpn;
    std::vector<std::string> drives, poll, writable;
    int intervalMs = 0, heartbeatS = 0, timeoutMs = 0, thinkMs = 0, latenessMs = 0, maxAgeMs = 0,
        claimWaitMs = 0, rs485BeforeMs = 0, rs485AfterMs = 0;
    bool retainValues = false;
    std::string sparkplug;
    CLI::Option* sparkplugOption = nullptr;
    CLI::Option *brokerOption = nullptr, *caOption = nullptr, *certOption = nullptr, *keyOption = nullptr,
                *usernameOption = nullptr, *passwordFileOption = nullptr, *prefixOption = nullptr,
                *clientIdOption = nullptr, *intervalOption = nullptr, *heartbeatOption = nullptr,
                *timeoutOption = nullptr, *thinkOption = nullptr, *latenessOption = nullptr,
                *maxAgeOption = nullptr, *claimWaitOption = nullptr, *mqttOption = nullptr,
                *rs485Option = nullptr, *rs485BeforeOption = nullptr, *rs485AfterOption = nullptr,
                *lowLatencyOption = nullptr, *echoOption = nullptr, *discoveryOption = nullptr,
                *discoveryPrefixOption = nullptr, *retainValuesOption = nullptr, *alpnOption = nullptr;
};

bool JoinNumbers(const std::vector<std::string>& items, std::vector<int>& numbers, std::string& why) {
    numbers.clear();
    for (const std::string& item : items)
        if (!ParseNumberList(item, numbers, why)) return false;
    return true;
}

bool Gather(const CommandLine& given, ServeOptions& options, std::string& why) {
    if (!given.config.empty() && !LoadConfigFile(given.config, options, why)) return false;
    const auto take = [](CLI::Option* option, const std::string& value, std::string& target) {
        if (option->count() > 0) target = value;
    };
    take(given.brokerOption, given.broker, options.broker);
    take(given.caOption, given.ca, options.ca);
    take(given.certOption, given.cert, options.cert);
    take(given.keyOption, given.key, options.key);
    take(given.mqttOption, given.mqtt, options.mqtt);
    take(given.usernameOption, given.username, options.username);
    take(given.passwordFileOption, given.passwordFile, options.passwordFile);
    take(given.prefixOption, given.prefix, options.prefix);
    take(given.clientIdOption, given.clientId, options.clientId);
    take(given.sparkplugOption, given.sparkplug, options.sparkplug);
    if (given.intervalOption->count() > 0) options.intervalMs = given.intervalMs;
    if (given.heartbeatOption->count() > 0) options.heartbeatS = given.heartbeatS;
    if (given.timeoutOption->count() > 0) options.timeoutMs = given.timeoutMs;
    if (given.thinkOption->count() > 0) options.line.thinkMs = given.thinkMs;
    if (given.latenessOption->count() > 0) options.line.latenessMs = given.latenessMs;
    if (given.maxAgeOption->count() > 0) options.maxAgeMs = given.maxAgeMs;
    if (given.claimWaitOption->count() > 0) options.claimWaitMs = given.claimWaitMs;
    if (given.rs485Option->count() > 0) options.line.rs485 = given.rs485;
    if (given.rs485BeforeOption->count() > 0) options.line.rs485BeforeMs = given.rs485BeforeMs;
    if (given.rs485AfterOption->count() > 0) options.line.rs485AfterMs = given.rs485AfterMs;
    if (given.lowLatencyOption->count() > 0) options.line.lowLatency = given.lowLatency;
    if (given.echoOption->count() > 0) options.line.echo = given.echo;
    take(given.discoveryOption, given.discovery, options.discovery);
    take(given.discoveryPrefixOption, given.discoveryPrefix, options.discoveryPrefix);
    take(given.alpnOption, given.alpn, options.alpn);
    if (given.retainValuesOption->count() > 0) options.retainValues = given.retainValues;
    if (!given.drives.empty()) {
        options.drives.clear();
        for (const std::string& item : given.drives)
            if (!ParseDriveLine(item, options.drives.emplace_back(), why)) return false;
    }
    if (!given.poll.empty() && !JoinNumbers(given.poll, options.poll, why)) return false;
    if (!given.writable.empty()) {
        std::vector<int> numbers;
        if (!JoinNumbers(given.writable, numbers, why)) return false;
        options.writable = {numbers.begin(), numbers.end()};
    }
    return CheckOptions(options, why);
}

} // namespace

void AddServeCommand(CLI::App& app, std::function<int()>& run) {
    AddServeCommand(app, run, [](const ServeOptions& options) { return RunGateway(options); });
}

void AddServeCommand(CLI::App& app, std::function<int()>& run,
                     std::function<int(const ServeOptions& options)> serveOptions) {
    auto given = std::make_shared<CommandLine>();
    CLI::App* serve = app.add_subcommand("serve", kServeSummary);
    serve->footer(kServeFooter);
    serve->add_option("--config", given->config, "a JSON file with these settings");
    given->brokerOption = serve->add_option(
        "--broker", given->broker, "mqtt://host:port or mqtts://host:port (default mqtt://127.0.0.1:1883)");
    given->caOption = serve->add_option("--ca", given->ca, "the CA certificate file for mqtts://");
    given->certOption = serve->add_option("--cert", given->cert,
                                          "the client's certificate (PEM) for brokers that ask for one");
    given->keyOption = serve->add_option("--key", given->key, "the private key (PEM) of --cert");
    given->mqttOption = serve->add_option(
        "--mqtt", given->mqtt,
        "the protocol: 3.1.1 (default) or 5, whose commands may ask for their answer on a response topic "
        "with correlation data and expire");
    given->usernameOption = serve->add_option("--username", given->username, "the broker's user name");
    given->passwordFileOption =
        serve->add_option("--password-file", given->passwordFile, "a file whose first line is the password");
    given->prefixOption = serve->add_option("--prefix", given->prefix, "the first topic level (default qvt)");
    serve->add_option("--drive", given->drives, "NAME=PORT, repeated; PORT as for -p");
    serve->add_option("--poll", given->poll, "the numbers polled: N,N,A..B");
    given->intervalOption =
        serve->add_option("--interval", given->intervalMs, "poll interval in ms (default 1000)")
            ->check(CLI::Range(10, 3600000));
    given->heartbeatOption = serve
                                 ->add_option("--heartbeat", given->heartbeatS,
                                              "publish every value this often, in s (default 60; 0: never)")
                                 ->check(CLI::Range(0, 86400));
    serve->add_option("--writable", given->writable, "the only numbers a command may write: N,N,A..B");
    given->clientIdOption = serve->add_option(
        "--client-id", given->clientId,
        "the MQTT client id and the gateway's ID, one per gateway (default qvt-HOST-HASH, from the "
        "prefix, the host and the drives' names: the same at each start)");
    given->maxAgeOption =
        serve
            ->add_option("--max-age", given->maxAgeMs,
                         "a write older than this, in ms, is refused, never carried out late (default "
                         "30000; 0: any age); from its \"time\" when it has one, else from its arrival")
            ->check(CLI::Range(0, 86400000));
    given->claimWaitOption =
        serve
            ->add_option("--claim-wait", given->claimWaitMs,
                         "how long, in ms, the other gateways' claims of the drives are waited for, twice "
                         "at start (default 1000)")
            ->check(CLI::Range(0, 60000));
    given->timeoutOption =
        serve->add_option("--timeout", given->timeoutMs, "each drive's reply timeout in ms (default 1000)")
            ->check(CLI::Range(1, 65535));
    given->thinkOption = serve
                             ->add_option("--think", given->thinkMs,
                                          "each drive's think-time bound in ms, for drives without their own "
                                          "(default 50)")
                             ->check(CLI::Range(0, 1000));
    given->latenessOption =
        serve
            ->add_option("--lateness", given->latenessMs,
                         "each drive's lateness bound in ms, for drives without their own "
                         "(default 4 timeouts)")
            ->check(CLI::Range(1, 5000));
    given->sparkplugOption = serve->add_option(
        "--sparkplug", given->sparkplug,
        "also publish the drives as Sparkplug B devices of this group, the gateway as its edge node");
    given->rs485Option =
        serve
            ->add_option("--rs485", given->rs485,
                         "the adapter's RS-485 direction: off, rts-on-send or rts-after-send")
            ->check(CLI::IsMember({"off", "rts-on-send", "rts-after-send"}));
    given->rs485BeforeOption =
        serve->add_option("--rs485-before", given->rs485BeforeMs, "RTS set this long before sending, in ms")
            ->check(CLI::Range(0, 1000));
    given->rs485AfterOption =
        serve->add_option("--rs485-after", given->rs485AfterMs, "RTS held this long after sending, in ms")
            ->check(CLI::Range(0, 1000));
    given->lowLatencyOption = serve
                                  ->add_option("--low-latency", given->lowLatency,
                                               "the serial driver's low-latency mode: auto, on or off")
                                  ->check(CLI::IsMember({"auto", "on", "off"}));
    given->echoOption =
        serve->add_option("--echo", given->echo, "the adapter echoes what is sent: auto, on or off")
            ->check(CLI::IsMember({"auto", "on", "off"}));
    given->discoveryOption =
        serve
            ->add_option("--discovery", given->discovery,
                         "publish discovery configs for a dashboard: homeassistant (its MQTT discovery)")
            ->check(CLI::IsMember({"homeassistant"}));
    given->discoveryPrefixOption = serve->add_option("--discovery-prefix", given->discoveryPrefix,
                                                     "the discovery topics' prefix (default homeassistant)");
    given->retainValuesOption =
        serve->add_flag("--retain-values", given->retainValues, "publish the polled values retained");
    given->alpnOption = serve->add_option(
        "--alpn", given->alpn, "the TLS application protocol offered to an mqtts:// broker (ALPN)");
    serve->callback([given, &run, serve = std::move(serveOptions)] {
        run = [given, serve] {
            ServeOptions options;
            std::string why;
            if (!Gather(*given, options, why)) {
                std::fprintf(stderr, "qvt serve: %s\n", why.c_str());
                return 2;
            }
            // SIGHUP: the configuration file is read again, the command line still over it.
            if (!given->config.empty())
                options.reload = [given](ServeOptions& reloaded, std::string& reason) {
                    ServeOptions fresh;
                    if (!Gather(*given, fresh, reason)) return false;
                    fresh.reload = reloaded.reload;
                    reloaded = fresh;
                    return true;
                };
            return serve(options);
        };
    });
}

} // namespace gateway
