#pragma once
// One output's frame callbacks as the layer-shell overlay waits for them. A pass that
// committed a frame waits for its callback, the compositor's word that the next frame
// is welcome, so that passes follow the output's refresh. A compositor sends none for
// an output that is off or hidden: a callback not come kLimit after its commit leaves
// the output silent, and a silent output is not waited for until a callback comes.
#include <chrono>
#include <optional>

namespace korvel {

class FrameWait {
 public:
  using Time = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::milliseconds kLimit{100};

  // `silent`: as the output's last surface left it.
  explicit FrameWait(bool silent = false) : silent_(silent) {}

  // A frame is committed with a callback asked for.
  void committed(Time now) { asked_ = now; }
  // Its callback came.
  void came();
  // Until when a pass waits for the callback; none: no wait (none asked for, or the output is silent).
  std::optional<Time> until(Time now);
  bool silent() const { return silent_; }

 private:
  std::optional<Time> asked_;
  bool silent_;
};

}  // namespace korvel
