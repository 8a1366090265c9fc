#include "net/receive_batch.h"

#include <thread>
#include <variant>

#include "net/datagram_intake.h"

namespace korvel {

size_t receive_and_take(const UdpSocket& socket, const SharedEngine& engine,
                        std::chrono::steady_clock::time_point start_time, std::span<ReceivedDatagram> batch) {
  const auto received = receive_batch(socket, batch);
  if (const auto* failure = std::get_if<ReceiveFailure>(&received)) {
    // Only a failing socket pauses the loop: pausing for every datagram that is too
    // large would let a flood of them stall the channel.
    if (*failure == ReceiveFailure::Error) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return 0;
    }
    return 1;
  }
  const size_t count = std::get<size_t>(received);
  for (const ReceivedDatagram& d : batch.first(count)) {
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
  return count;
}

}  // namespace korvel
