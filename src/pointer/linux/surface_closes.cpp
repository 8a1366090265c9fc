/*
 * Records each close's time; a new surface waits kPause after the latest close.
 */
#include "pointer/linux/surface_closes.h"

namespace korvel {

bool SurfaceCloses::note(Time now) {
  const bool first = !last_;
  last_ = now;
  return first;
}

bool SurfaceCloses::may_make(Time now) const { return !last_ || now - *last_ >= kPause; }

}  // namespace korvel
