#include "output/pad_report.h"

#include <cstddef>

namespace korvel {
namespace {

// A, B, X, Y, shoulders, Back, Start, Guide, stick presses, pad up/down/left/right.
constexpr std::array<uint16_t, 15> kButtonBits{0x1000, 0x2000, 0x4000, 0x8000, 0x0100,
                                               0x0200, 0x0020, 0x0010, 0x0400, 0x0040,
                                               0x0080, 0x0001, 0x0002, 0x0004, 0x0008};

int16_t flipped(int16_t y) { return y == INT16_MIN ? INT16_MAX : static_cast<int16_t>(-y); }

void put16(std::array<uint8_t, 12>& out, std::size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

std::array<uint8_t, 12> PadReport::bytes() const {
  std::array<uint8_t, 12> out{};
  put16(out, 0, buttons);
  out[2] = left_trigger;
  out[3] = right_trigger;
  put16(out, 4, static_cast<uint16_t>(left_x));
  put16(out, 6, static_cast<uint16_t>(left_y));
  put16(out, 8, static_cast<uint16_t>(right_x));
  put16(out, 10, static_cast<uint16_t>(right_y));
  return out;
}

bool PadReport::set_button(uint16_t button, bool down) {
  if (button < kButtonBits.size()) {
    const uint16_t bit = kButtonBits[button];
    buttons = down ? static_cast<uint16_t>(buttons | bit) : static_cast<uint16_t>(buttons & ~bit);
    return true;
  }
  const uint8_t level = down ? 255 : 0;
  if (button == 15) {
    left_trigger = level;
    return true;
  }
  if (button == 16) {
    right_trigger = level;
    return true;
  }
  return false;
}

void PadReport::set_sticks(int16_t lx, int16_t ly, int16_t rx, int16_t ry) {
  left_x = lx;
  left_y = flipped(ly);
  right_x = rx;
  right_y = flipped(ry);
}

}  // namespace korvel
