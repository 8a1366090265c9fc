#pragma once
// The pad state the next report sends, laid out as XInput's XINPUT_GAMEPAD.
#include <array>
#include <cstdint>

namespace korvel {

struct PadReport {
  uint16_t buttons = 0;
  uint8_t left_trigger = 0;
  uint8_t right_trigger = 0;
  int16_t left_x = 0;
  int16_t left_y = 0;  // up is positive
  int16_t right_x = 0;
  int16_t right_y = 0;  // up is positive
  friend bool operator==(const PadReport&, const PadReport&) = default;

  // The 12 little-endian bytes of the report request.
  std::array<uint8_t, 12> bytes() const;

  // Buttons 0 to 14 set or clear their bit, 15 and 16 are the triggers.
  // False, with nothing changed, for higher numbers.
  bool set_button(uint16_t button, bool down);
  // The remote's y grows downwards; the pad's grows upwards.
  void set_sticks(int16_t lx, int16_t ly, int16_t rx, int16_t ry);
};

}  // namespace korvel
