#pragma once
// The Wi-Fi channel's UDP port and its receive thread.
#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

#include "engine/engine.h"
#include "net/socket.h"

namespace korvel {

struct UdpEndpoint {
  UdpSocket socket;
  uint16_t port = 0;  // the port actually bound
};

// Binds 0.0.0.0 and the wanted port, or, when that fails for any reason, a port
// the system picks, and asks for a receive buffer of a few MiB (logging only
// if the system refuses). The error is the second attempt's.
std::variant<UdpEndpoint, SocketError> open_endpoint(uint16_t wanted_port);

// Starts the detached thread "korvel-udp" running the receive loop for the
// rest of the process. An error when the thread can't be made (the socket is
// then closed).
std::optional<SocketError> start_receiver(UdpEndpoint endpoint, SharedEngine engine,
                                          std::chrono::steady_clock::time_point start_time);

}  // namespace korvel
