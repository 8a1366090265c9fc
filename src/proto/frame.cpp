/*
 * Decodes a frame: a 7-byte header (type 0x80 or 0x81, then a little-endian session id and
 * sequence), followed by elements of one type byte, one length byte and that many value bytes. A
 * repeated totals, air or sticks element overwrites the earlier one, while events accumulate.
 */
#include "proto/frame.h"

namespace korvel {
namespace {

constexpr size_t kHeaderSize = 7;

enum ElementType : uint8_t { kTotals = 1, kAir = 2, kSticks = 3, kEvent = 4 };
constexpr size_t kTotalsSize = 16;
constexpr size_t kAirSize = 6;
constexpr size_t kSticksSize = 8;
constexpr size_t kEventMinimum = 19;  // seq, totals and at least the command byte

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
int16_t i16(const uint8_t* p) { return static_cast<int16_t>(u16(p)); }
uint32_t u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
int32_t i32(const uint8_t* p) { return static_cast<int32_t>(u32(p)); }

Totals read_totals(const uint8_t* p) { return {i32(p), i32(p + 4), i32(p + 8), i32(p + 12)}; }

}  // namespace

std::optional<Frame> parse_frame(std::span<const uint8_t> bytes) {
  if (bytes.size() < kHeaderSize) return std::nullopt;
  if (bytes[0] != 0x80 && bytes[0] != 0x81) return std::nullopt;
  const uint8_t* data = bytes.data();

  Frame frame;
  frame.wants_reply = (bytes[0] & 1) != 0;
  frame.session_id = u32(data + 1);
  frame.seq = u16(data + 5);

  size_t p = kHeaderSize;
  // An element needs its type and length bytes; a value running past the end rejects the frame,
  // e.g. 10 bytes with length 5 at offset 7 needs 14.
  while (p + 2 <= bytes.size()) {
    const uint8_t type = data[p];
    const size_t length = data[p + 1];
    if (p + 2 + length > bytes.size()) return std::nullopt;  // runs past the end: the whole frame is bad
    const uint8_t* value = data + p + 2;
    switch (type) {
      case kTotals:
        // Too-short values are skipped, not rejected; extra bytes are ignored.
        if (length >= kTotalsSize) frame.totals = read_totals(value);
        break;
      case kAir:
        if (length >= kAirSize) frame.air = AirSample{i16(value), i16(value + 2), u16(value + 4)};
        break;
      case kSticks:
        if (length >= kSticksSize) frame.sticks = Sticks{i16(value), i16(value + 2), i16(value + 4), i16(value + 6)};
        break;
      case kEvent:
        if (length >= kEventMinimum) {
          Event& event = frame.events.emplace_back();
          event.seq = u16(value);
          event.totals = read_totals(value + 2);
          // Payload starts after seq (2) and totals (16); the minimum of 19 keeps it non-empty.
          event.payload.assign(value + 18, value + length);
        }
        break;
      default:
        break;  // unknown types are skipped
    }
    p += 2 + length;
  }
  return frame;  // a single trailing byte is ignored
}

}  // namespace korvel
