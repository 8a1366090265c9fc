#pragma once
// Whole wheel notches out of amounts in 120ths of a notch, the remainder kept
// for the next call (for back ends that can only click the wheel).
#include <cstdint>

namespace korvel {

class WheelCarry {
 public:
  // The whole notches now due; positive and negative amounts cancel out.
  int64_t notches(int64_t amount) {
    carry_ += amount;
    const int64_t whole = carry_ / 120;
    carry_ -= whole * 120;
    return whole;
  }

 private:
  int64_t carry_ = 0;
};

}  // namespace korvel
