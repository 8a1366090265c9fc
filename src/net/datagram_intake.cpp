#include "net/datagram_intake.h"

#include "proto/frame.h"

namespace korvel {
namespace {

uint32_t read_u32(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Replays: a counter must beat the one last accepted for this id, whether the
// session is live or retired; a never-seen id may start anywhere.
bool counter_is_new(const Engine& engine, uint32_t id, uint32_t counter) {
  if (const auto s = engine.sessions.find(id); s != engine.sessions.end()) return counter > s->second.last_counter;
  if (const auto r = engine.retired.find(id); r != engine.retired.end()) return counter > r->second.last_counter;
  return true;
}

}  // namespace

std::optional<SealedReply> take_datagram(Engine& engine, std::span<const uint8_t> datagram, const PeerAddress& from,
                                         double now) {
  if (datagram.size() < kDatagramOverhead) return std::nullopt;
  std::array<uint8_t, kMaxDatagram> buffer;  // on the stack: opening costs no allocation
  const auto plaintext = open_datagram(engine.key, datagram, buffer);
  if (!plaintext) return std::nullopt;
  const auto frame = parse_frame(*plaintext);
  if (!frame) return std::nullopt;
  const uint32_t id = read_u32(datagram, 0);
  const uint32_t counter = read_u32(datagram, 4);
  if (id == 0 || id != frame->session_id) return std::nullopt;
  if (!counter_is_new(engine, id, counter)) return std::nullopt;

  engine.handle_frame(*frame, Transport::WiFi, std::nullopt, now);

  const auto session = engine.sessions.find(id);
  if (session == engine.sessions.end()) return std::nullopt;
  session->second.reply_to = from;
  session->second.last_counter = counter;
  if (!frame->wants_reply && frame->events.empty()) return std::nullopt;
  engine.reply_counter += 1;
  return seal_reply(engine.key, id, engine.reply_counter, session->second.event_seq.value_or(0), counter);
}

}  // namespace korvel
