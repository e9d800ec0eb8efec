// The video port check (see video_port.h).
#include "client/video_port.h"

#include <system_error>

#include "platform/udp_socket.h"

namespace vantrel {

bool UdpPortHeld(uint16_t port) {
  try {
    return platform::UdpSocket::Bind(platform::IpFamily::IPv4, port) == nullptr;
  } catch (const std::system_error&) {
    return true;
  }
}

}  // namespace vantrel
