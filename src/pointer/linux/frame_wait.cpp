/*
 * Times one output's frame callback. until gives the commit time plus kLimit, and once that has
 * passed marks the output silent until came().
 */
#include "pointer/linux/frame_wait.h"

namespace korvel {

void FrameWait::came() {
  asked_.reset();
  silent_ = false;
}

std::optional<FrameWait::Time> FrameWait::until(Time now) {
  if (!asked_ || silent_) return std::nullopt;
  if (now >= *asked_ + kLimit) {
    silent_ = true;
    return std::nullopt;
  }
  return *asked_ + kLimit;
}

}  // namespace korvel
