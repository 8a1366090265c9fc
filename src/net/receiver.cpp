#include <string>
#include <system_error>
#include <thread>
#include <variant>

#include "net/datagram_intake.h"
#include "base/thread_name.h"
#include "net/udp_endpoint.h"

namespace korvel {
namespace {

[[noreturn]] void receive_loop(const UdpSocket& socket, const SharedEngine& engine,
                               std::chrono::steady_clock::time_point start_time) {
  std::array<uint8_t, kMaxDatagram> buffer{};  // reused for every datagram
  for (;;) {
    PeerAddress from;
    const auto received = receive_from(socket, buffer, from);
    if (const auto* failure = std::get_if<ReceiveFailure>(&received)) {
      // Only a failing socket pauses the loop: pausing for every datagram that is too
      // large would let a flood of them stall the channel.
      if (*failure == ReceiveFailure::Error) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    const size_t n = std::get<size_t>(received);
    std::optional<SealedReply> reply;
    {
      std::lock_guard guard(engine->lock);
      const double now = seconds_since(start_time, std::chrono::steady_clock::now());
      reply = take_datagram(engine->engine, std::span<const uint8_t>(buffer.data(), n), from, now);
    }
    // Sent after the lock is released so that a slow send never holds up the engine.
    if (reply) send_to(socket, *reply, from);
  }
}

}  // namespace

std::optional<SocketError> start_receiver(UdpEndpoint endpoint, SharedEngine engine,
                                          std::chrono::steady_clock::time_point start_time) {
  try {
    std::thread thread([socket = std::move(endpoint.socket), engine = std::move(engine), start_time] {
      name_current_thread("korvel-udp");
      receive_loop(socket, engine, start_time);
    });
    thread.detach();
  } catch (const std::system_error& e) {
    return SocketError{e.code().message() + " (" + std::to_string(e.code().value()) + ")"};
  }
  return std::nullopt;
}

}  // namespace korvel
