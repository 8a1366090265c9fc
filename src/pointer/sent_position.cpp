/*
 * Keeps the last position sent in one mutex-guarded optional. An absolute send overwrites it,
 * while a relative move adds to it and clamps the result into the given bounds.
 */
#include "pointer/sent_position.h"

#include <algorithm>
#include <mutex>

namespace korvel {
namespace {

// A leaf lock: nothing else is taken while it is held.
std::mutex lock;
std::optional<ScreenPoint> last;

int32_t clamp_into(int64_t v, int32_t start, int32_t length) {
  // The allowed range is start to start+length-1, with a length below 1 treated as 1. With start 0
  // and width 1920, x is clamped into 0..1919. The sum is taken in int64, so a large dx cannot
  // overflow before the clamp.
  return int32_t(std::clamp<int64_t>(v, start, int64_t(start) + std::max(length, 1) - 1));
}

}  // namespace

void note_sent_position(ScreenPoint position) {
  std::lock_guard guard(lock);
  last = position;
}

void note_sent_motion(int32_t dx, int32_t dy, ScreenRect b) {
  std::lock_guard guard(lock);
  const ScreenPoint from = last.value_or(ScreenPoint{b.x + b.width / 2, b.y + b.height / 2});
  last = ScreenPoint{clamp_into(int64_t(from.x) + dx, b.x, b.width), clamp_into(int64_t(from.y) + dy, b.y, b.height)};
}

std::optional<ScreenPoint> last_sent_position() {
  std::lock_guard guard(lock);
  return last;
}

void forget_sent_position() {
  std::lock_guard guard(lock);
  last.reset();
}

}  // namespace korvel
