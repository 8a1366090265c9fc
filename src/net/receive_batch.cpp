#include "net/receive_batch.h"

#include <algorithm>
#include <array>
#include <thread>
#include <variant>

#include "net/datagram_intake.h"

namespace korvel {

size_t receive_and_take(const UdpSocket& socket, const SharedEngine& engine,
                        std::chrono::steady_clock::time_point start_time, std::span<ReceivedDatagram> batch) {
  batch = batch.first(std::min(batch.size(), kReceiveBatch));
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
  std::array<DatagramInPlace, kReceiveBatch> opened;
  std::array<const ReceivedDatagram*, kReceiveBatch> source;
  size_t n = 0;
  for (ReceivedDatagram& d : batch.first(count)) {
    if (d.too_large) continue;
    opened[n] = {std::span<uint8_t>(d.bytes.data(), d.size), std::nullopt};
    source[n++] = &d;
  }
  // The key never changes after start-up, and checking a tag touches nothing
  // else of the Engine: a forged datagram never takes the lock.
  open_datagrams(engine->engine.key, std::span(opened).first(n));
  for (size_t i = 0; i < n; ++i) {
    if (!opened[i].plaintext) continue;
    std::optional<SealedReply> reply;
    {
      std::lock_guard guard(engine->lock);
      const double now = seconds_since(start_time, std::chrono::steady_clock::now());
      reply = take_opened_datagram(engine->engine, opened[i].bytes.first<8>(), *opened[i].plaintext, source[i]->from,
                                   now);
    }
    // Sent after the lock is released so that a slow send never holds up the engine.
    if (reply) send_to(socket, *reply, source[i]->from);
  }
  return count;
}

}  // namespace korvel
