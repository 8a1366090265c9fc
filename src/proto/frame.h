#pragma once
// The frame: the unit a remote sends over either channel.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace korvel {

struct Totals {
  int32_t pointer_x = 0;
  int32_t pointer_y = 0;
  int32_t scroll_vertical = 0;
  int32_t scroll_horizontal = 0;
  friend bool operator==(const Totals&, const Totals&) = default;
};

struct AirSample {
  int16_t yaw = 0;    // hundredths of a degree, positive to the left
  int16_t pitch = 0;  // hundredths of a degree, positive upwards
  uint16_t time_ms = 0;
  friend bool operator==(const AirSample&, const AirSample&) = default;
};

struct Sticks {
  int16_t left_x = 0;
  int16_t left_y = 0;
  int16_t right_x = 0;
  int16_t right_y = 0;
  friend bool operator==(const Sticks&, const Sticks&) = default;
};

struct Event {
  uint16_t seq = 0;
  Totals totals;
  std::vector<uint8_t> payload;  // byte 0 is the command; never empty
  friend bool operator==(const Event&, const Event&) = default;
};

struct Frame {
  uint32_t session_id = 0;
  uint16_t seq = 0;
  bool wants_reply = false;
  std::optional<Totals> totals;
  std::optional<AirSample> air;
  std::optional<Sticks> sticks;
  std::vector<Event> events;
  friend bool operator==(const Frame&, const Frame&) = default;
};

// Event commands (byte 0 of an event payload).
enum Command : uint8_t {
  kClick = 1,
  kRightClick = 2,
  kRest = 5,
  kHello = 6,
  kDrag = 7,
  kButton = 9,
  kKeyChord = 10,
  kText = 11,
  kMedia = 12,
  kPadButton = 13,
  kKey = 14,
  kBigPointer = 15,
};

// Decodes one frame; any malformed input gives nothing.
std::optional<Frame> parse_frame(std::span<const uint8_t> bytes);

}  // namespace korvel
