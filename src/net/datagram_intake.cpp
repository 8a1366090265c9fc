/*
 * Takes one Wi-Fi datagram. It checks the length, opens the datagram with the session key into a
 * stack buffer and parses the frame. The header's id must match the frame's id and its counter
 * must be new before the engine handles the frame. Afterwards the counter is recorded, the sender
 * becomes the session's reply address, and a sealed reply is returned when the frame asks for one
 * or carries events.
 */
#include "net/datagram_intake.h"

#include <limits>

#include "base/log.h"
#include "proto/frame.h"

namespace korvel {
namespace {

// Little-endian: the bytes 01 00 00 00 read as 1.
uint32_t read_u32(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// A reply's nonce holds the reply counter, which must never repeat under one key:
// the counter never wraps. Once its last value is used, replies stop.
std::optional<uint32_t> next_reply_counter(Engine& engine) {
  // At the maximum no further value is handed out. The log line is written once, when the last
  // value is taken.
  if (engine.reply_counter == std::numeric_limits<uint32_t>::max()) return std::nullopt;
  engine.reply_counter += 1;
  if (engine.reply_counter == std::numeric_limits<uint32_t>::max()) {
    log_line("Wi-Fi: the reply counter is used up; no more replies until Korvel restarts");
  }
  return engine.reply_counter;
}

}  // namespace

std::optional<SealedReply> take_datagram(Engine& engine, std::span<const uint8_t> datagram, const PeerAddress& from,
                                         double now) {
  if (datagram.size() < kDatagramOverhead) return std::nullopt;
  std::array<uint8_t, kMaxDatagram> buffer;  // on the stack: opening costs no allocation
  const auto plaintext = open_datagram(engine.key, datagram, buffer);
  if (!plaintext) return std::nullopt;
  return take_opened_datagram(engine, datagram.first<8>(), *plaintext, from, now);
}

std::optional<SealedReply> take_opened_datagram(Engine& engine, std::span<const uint8_t, 8> header,
                                                std::span<const uint8_t> plaintext, const PeerAddress& from,
                                                double now) {
  const auto frame = parse_frame(plaintext);
  if (!frame) return std::nullopt;
  const uint32_t id = read_u32(header, 0);
  const uint32_t counter = read_u32(header, 4);
  // Id 0 is refused here as in take_payload, and the header's id must equal the frame's id.
  if (id == 0 || id != frame->session_id) return std::nullopt;
  if (!engine.counter_is_new(id, counter)) return std::nullopt;

  // The counter is recorded only after handle_frame, because a never-seen id has no session until
  // handle_frame creates one.
  engine.handle_frame(*frame, Transport::WiFi, std::nullopt, now);

  Session* session = engine.accept_counter(id, counter);
  if (!session) return std::nullopt;
  session->reply_to = from;
  if (!frame->wants_reply && frame->events.empty()) return std::nullopt;
  const auto reply_counter = next_reply_counter(engine);
  if (!reply_counter) return std::nullopt;
  // The reply carries the session's last event sequence, or 0 when there is none, and echoes this
  // datagram's counter.
  return seal_reply(engine.key, id, *reply_counter, session->event_seq.value_or(0), counter);
}

}  // namespace korvel
