/*
 * Takes the compositor's scale at once, except on a surface started at a remembered scale. There,
 * a scale told before its first commit waits in early_, and frame_shown applies it.
 */
#include "pointer/linux/preferred_scale.h"

#include <utility>

namespace korvel {

bool PreferredScale::told(uint32_t scale) {
  if (scale == 0) return false;
  if (remembered_ && !drawn_) {
    early_ = scale;
    return false;
  }
  early_ = 0;
  return take(scale);
}

bool PreferredScale::frame_shown() {
  const uint32_t early = std::exchange(early_, 0);
  return early != 0 && take(early);
}

bool PreferredScale::take(uint32_t scale) {
  if (scale == value_) return false;
  value_ = scale;
  return true;
}

}  // namespace korvel
