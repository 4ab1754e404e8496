// The entry of the gateway's module, which qvt serve loads.
#include "gateway/Gateway.h"

#include <type_traits>

extern "C" int QvtRunGateway(const gateway::ServeOptions* options) {
    static_assert(std::is_same_v<gateway::GatewayEntry, decltype(&QvtRunGateway)>);
    return gateway::RunGateway(*options);
}
