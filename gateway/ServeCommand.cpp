#include "gateway/ServeCommand.h"

#include "gateway/Gateway.h"
#include "gateway/ServeOptions.h"

#include <cstdio>
#include <memory>

namespace gateway {

namespace {

const char* const kServeFooter = R"(
Topics, for each drive NAME (PREFIX is qvt unless --prefix says otherwise):
  PREFIX/NAME/state         online or offline (retained); why it is offline in PREFIX/NAME/error
  PREFIX/NAME/ident         the identification, JSON (retained)
  PREFIX/NAME/param/N       {"value": ..., "time": "..."} when it changes and at every heartbeat
  PREFIX/NAME/status        the status word with its conditions named, JSON
  PREFIX/NAME/write/N       a number as payload: writes N (only one of --writable) and reads it back;
                            the answer comes on PREFIX/NAME/reply
  PREFIX/NAME/get/history   the drive's history, as JSON on PREFIX/NAME/history
  PREFIX/gateway/ID/state   online, or offline (the broker's last will)
The password comes from --password-file or $QVT_MQTT_PASSWORD, never from the command line.
The same settings may come from --config FILE, a JSON object with the long option names as keys
("broker", "drives": {"NAME": "PORT"}, "poll": [1000, 1005], "password_file", "client_id", ...); the
command line wins over the file. A drive's line may have settings of its own there, before --think and
--lateness: "drives": {"NAME": {"port": "PORT", "think": 20, "lateness": 1500}}.

Example:
  qvt serve --broker mqtt://127.0.0.1:1883 --drive press=sim --poll 1000..1003 --writable 1020)";

// What the command line gave, kept apart from the configuration file so that it can win over it.
struct CommandLine {
    std::string config, broker, ca, username, passwordFile, prefix, clientId;
    std::vector<std::string> drives, poll, writable;
    int intervalMs = 0, heartbeatS = 0, timeoutMs = 0, thinkMs = 0, latenessMs = 0;
    CLI::Option *brokerOption = nullptr, *caOption = nullptr, *usernameOption = nullptr,
                *passwordFileOption = nullptr, *prefixOption = nullptr, *clientIdOption = nullptr,
                *intervalOption = nullptr, *heartbeatOption = nullptr, *timeoutOption = nullptr,
                *thinkOption = nullptr, *latenessOption = nullptr;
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
    take(given.usernameOption, given.username, options.username);
    take(given.passwordFileOption, given.passwordFile, options.passwordFile);
    take(given.prefixOption, given.prefix, options.prefix);
    take(given.clientIdOption, given.clientId, options.clientId);
    if (given.intervalOption->count() > 0) options.intervalMs = given.intervalMs;
    if (given.heartbeatOption->count() > 0) options.heartbeatS = given.heartbeatS;
    if (given.timeoutOption->count() > 0) options.timeoutMs = given.timeoutMs;
    if (given.thinkOption->count() > 0) options.line.thinkMs = given.thinkMs;
    if (given.latenessOption->count() > 0) options.line.latenessMs = given.latenessMs;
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
    auto given = std::make_shared<CommandLine>();
    CLI::App* serve = app.add_subcommand("serve", "publish many drives to an MQTT broker (a gateway)");
    serve->footer(kServeFooter);
    serve->add_option("--config", given->config, "a JSON file with these settings");
    given->brokerOption = serve->add_option(
        "--broker", given->broker, "mqtt://host:port or mqtts://host:port (default mqtt://127.0.0.1:1883)");
    given->caOption = serve->add_option("--ca", given->ca, "the CA certificate file for mqtts://");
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
    given->clientIdOption =
        serve->add_option("--client-id", given->clientId, "the MQTT client id (default qvt-HOST)");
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
    serve->callback([given, &run] {
        run = [given] {
            ServeOptions options;
            std::string why;
            if (!Gather(*given, options, why)) {
                std::fprintf(stderr, "qvt serve: %s\n", why.c_str());
                return 2;
            }
            return RunGateway(options);
        };
    });
}

} // namespace gateway
