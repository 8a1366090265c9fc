#include "net/udp_endpoint.h"

#include "base/log.h"

namespace korvel {
namespace {

// Room for a burst: at the system's default size a flood of forged datagrams
// fills the buffer within milliseconds and the kernel drops real ones with them.
// Less on Windows: under Wine a receive takes hundreds of microseconds, and a
// deeper queue only makes a real datagram wait seconds behind a flood.
#ifdef _WIN32
constexpr int kReceiveBufferBytes = 1 << 20;
#else
constexpr int kReceiveBufferBytes = 4 << 20;
#endif

std::variant<UdpSocket, SocketError> bound_socket(uint16_t port) {
  auto opened = open_udp_socket();
  auto* socket = std::get_if<UdpSocket>(&opened);
  if (socket == nullptr) return std::get<SocketError>(std::move(opened));
  if (auto error = bind_socket(*socket, {0, 0, 0, 0}, port)) return *std::move(error);
  return std::move(*socket);
}

}  // namespace

std::variant<UdpEndpoint, SocketError> open_endpoint(uint16_t wanted_port) {
  auto bound = bound_socket(wanted_port);
  if (std::holds_alternative<SocketError>(bound)) bound = bound_socket(0);
  auto* socket = std::get_if<UdpSocket>(&bound);
  if (socket == nullptr) return std::get<SocketError>(std::move(bound));
  if (const auto error = set_receive_buffer(*socket, kReceiveBufferBytes)) {
    log_line("Wi-Fi: can't enlarge the receive buffer (" + error->text + ").");
  }
  const auto name = local_name(*socket);
  if (const auto* error = std::get_if<SocketError>(&name)) return *error;
  return UdpEndpoint{std::move(*socket), std::get<SocketName>(name).port};
}

}  // namespace korvel
