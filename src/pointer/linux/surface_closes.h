#pragma once
// The closes of one output's layer surface. A closed surface is destroyed at once, as
// the layer shell asks; a new one is made a second after the last close at the earliest:
// an output that is on its way out is gone by then, and a compositor that keeps closing
// the surface costs one surface a second.
#include <chrono>
#include <optional>

namespace korvel {

class SurfaceCloses {
 public:
  using Time = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::seconds kPause{1};

  // Notes a close; true for the output's first, which the log tells.
  bool note(Time now);
  // Whether a new surface may be made for the output now.
  bool may_make(Time now) const;

 private:
  std::optional<Time> last_;
};

}  // namespace korvel
