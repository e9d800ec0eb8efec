// Whether the engine's video port is held by another program: the client
// tries to bind it itself, as the engine would, without sharing. Plain
// socket work through platform/udp_socket; any thread; touches no engine.
#pragma once

#include <cstdint>

namespace vantrel {

inline constexpr uint16_t kVideoPort = 51035;

// True when UDP `port` of the IPv4 any-address cannot be bound now.
bool UdpPortHeld(uint16_t port);

}  // namespace vantrel
