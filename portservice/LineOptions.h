// What a line's adapter does beyond carrying bytes, given in its endpoint text after the endpoint
// (";echo=auto|on|off", ";parity=even|any"), for the port service to allow for.
#pragma once

#include <optional>

namespace portservice {

struct LineOptions {
    // Whether the adapter hands back a copy of each request in front of the reply (a 2-wire RS-485
    // converter hears its own transmission). Auto: judged from what the line shows. Unset: auto, but on a
    // pseudo-terminal, which has no adapter, off.
    enum class Echo { Auto, On, Off };
    std::optional<Echo> echo;
    // An RFC 2217 serial server whose device reports no parity is refused unless this is set
    // (";parity=any"): only a line that carries bytes without character framing (a pseudo-terminal behind
    // the server) may run without it, and the server cannot tell which it has. Odd, mark or space parity
    // is refused either way.
    bool anyParity = false;
};

} // namespace portservice
