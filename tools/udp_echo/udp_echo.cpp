// A plain UDP echo on the receiver's own socket layer: the baseline for the
// Wi-Fi round-trip measurement (tools/rtt). Prints its port, then echoes forever.
#include <array>
#include <cstdio>
#include <variant>

#include "net/udp_endpoint.h"

int main() {
  auto opened = korvel::open_endpoint(0);
  auto* endpoint = std::get_if<korvel::UdpEndpoint>(&opened);
  if (endpoint == nullptr) {
    std::fprintf(stderr, "udp_echo: %s\n", std::get<korvel::SocketError>(opened).text.c_str());
    return 1;
  }
  std::printf("port %u\n", static_cast<unsigned>(endpoint->port));
  std::fflush(stdout);
  std::array<uint8_t, korvel::kMaxDatagram> buffer{};
  for (;;) {
    korvel::PeerAddress from;
    const auto received = korvel::receive_from(endpoint->socket, buffer, from);
    if (const auto* n = std::get_if<size_t>(&received)) {
      korvel::send_to(endpoint->socket, std::span<const uint8_t>(buffer.data(), *n), from);
    }
  }
}
