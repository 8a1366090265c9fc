#include <string>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "net/datagram_intake.h"
#include "net/thread_name.h"
#include "net/udp_endpoint.h"

namespace korvel {
namespace {

// Datagrams taken from the socket per call: enough to empty the buffer of a
// burst quickly, few enough that each waits little for the ones before it.
constexpr size_t kBatch = 32;

[[noreturn]] void receive_loop(const UdpSocket& socket, const SharedEngine& engine,
                               std::chrono::steady_clock::time_point start_time) {
  // Made once and reused for every datagram.
  std::vector<ReceivedDatagram> batch(kBatch);
  for (;;) {
    const auto received = receive_batch(socket, batch);
    if (const auto* failure = std::get_if<ReceiveFailure>(&received)) {
      // Only a failing socket pauses the loop: pausing for every datagram that is too
      // large would let a flood of them stall the channel.
      if (*failure == ReceiveFailure::Error) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    for (size_t i = 0; i < std::get<size_t>(received); ++i) {
      const ReceivedDatagram& d = batch[i];
      if (d.too_large) continue;
      std::optional<SealedReply> reply;
      {
        std::lock_guard guard(engine->lock);
        const double now = seconds_since(start_time, std::chrono::steady_clock::now());
        reply = take_datagram(engine->engine, std::span<const uint8_t>(d.bytes.data(), d.size), d.from, now);
      }
      // Sent after the lock is released so that a slow send never holds up the engine.
      if (reply) send_to(socket, *reply, d.from);
    }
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
