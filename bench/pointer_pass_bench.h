#pragma once
// The big pointer's frame loop over a real overlay, as the overlay benchmarks run it:
// size 8, no fade, and the find rings kept running when asked for.
#include <chrono>

#include "pointer/overlay.h"
#include "pointer/pointer_shared.h"

namespace korvel {

class PointerPasses {
 public:
  PointerPasses(OverlaySystem& system, PointerStyle style, bool finding)
      : overlay_(system, shared_), finding_(finding) {
    PointerSettings settings;
    settings.on = true;
    settings.style = style;
    settings.size = 8.0f;
    settings.fade = false;
    shared_.update_settings(settings);
    shared_.set_active(true);
    if (finding_) shared_.request_find(started_);
  }

  // One pass, with its closing sleep or wait.
  void run() {
    using namespace std::chrono_literals;
    overlay_.run_pass();
    const auto now = std::chrono::steady_clock::now();
    if (finding_ && now - started_ > 1s) {  // the rings last 1.4 s
      started_ = now;
      shared_.request_find(now);
    }
  }

 private:
  PointerShared shared_;
  PointerOverlay overlay_;
  bool finding_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace korvel
