// The frame loop's pace on the real windows, with the high-resolution sleep:
// about 120 passes a second while the find rings are drawn anew on every pass.
// A pass whose own work outlasts the period (a starved machine, or Wine's slow
// layered windows) starts the next at once; then only the ceiling is checked.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "pointer/overlay.h"
#include "pointer/win/overlay_windows.h"

namespace korvel {
namespace {

using Clock = std::chrono::steady_clock;

// Forwards to the real windows (or, with `draw` off, leaves out the sprite's
// window calls, which Wine makes slow) and counts the frame loop's closing
// sleeps, and those that were due already when asked for.
class CountingSystem final : public OverlaySystem {
 public:
  CountingSystem(OverlaySystem& real, bool draw) : real_(real), draw_(draw) {}
  int frame_sleeps = 0;
  int late = 0;

  Clock::time_point now() override { return real_.now(); }
  void pump_messages() override { real_.pump_messages(); }
  void wait_for_change(const PointerShared& shared, std::chrono::milliseconds limit) override {
    real_.wait_for_change(shared, limit);
  }
  void sleep_until(Clock::time_point when) override {
    ++frame_sleeps;
    if (when <= Clock::now()) ++late;
    real_.sleep_until(when);
  }
  std::optional<ScreenPoint> cursor_position() override { return real_.cursor_position(); }
  float dpi_scale_at(ScreenPoint point) override { return real_.dpi_scale_at(point); }
  void set_cursor_hidden(bool) override {}  // leave the system cursors alone
  bool load_sprite(const Canvas& canvas) override { return !draw_ || real_.load_sprite(canvas); }
  void update_sprite(ScreenPoint p, uint32_t w, uint32_t h, uint8_t a) override {
    if (draw_) real_.update_sprite(p, w, h, a);
  }
  void show_sprite() override {
    if (draw_) real_.show_sprite();
  }
  void hide_sprite() override {
    if (draw_) real_.hide_sprite();
  }
  ScreenRect virtual_screen() override { return real_.virtual_screen(); }
  void set_dim_alpha(uint8_t alpha) override { real_.set_dim_alpha(alpha); }
  void place_dim(ScreenRect screen) override { real_.place_dim(screen); }
  void cut_dim_hole(ScreenRect s, ScreenPoint c, int32_t r) override { real_.cut_dim_hole(s, c, r); }
  void show_dim() override { real_.show_dim(); }
  void hide_dim() override { real_.hide_dim(); }
  void raise_windows() override { real_.raise_windows(); }

 private:
  OverlaySystem& real_;
  bool draw_;
};

struct Pace {
  int passes = 0;
  int late = 0;
  double per_second = 0;
};

// Runs the loop on the real windows for two seconds, asking for the find rings
// every half second (they run for 1.4 s each) when `rings` is set.
Pace measure(bool rings, bool draw) {
  DWORD error = 0;
  const std::unique_ptr<OverlaySystem> windows = make_overlay_windows(error);
  EXPECT_NE(windows, nullptr) << error;
  if (!windows) return {};
  CountingSystem system(*windows, draw);
  PointerShared shared;
  PointerSettings settings;
  settings.on = true;
  settings.style = PointerStyle::Halo;
  shared.update_settings(settings);
  shared.set_active(true);
  PointerOverlay overlay(system, shared);

  constexpr auto span = std::chrono::seconds(2);
  const Clock::time_point start = Clock::now();
  Clock::time_point next_find = start;
  while (Clock::now() - start < span) {
    if (rings && Clock::now() >= next_find) {
      shared.request_find(Clock::now());
      next_find += std::chrono::milliseconds(500);
    }
    overlay.run_pass();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const Pace pace{system.frame_sleeps, system.late, system.frame_sleeps / seconds};
  std::printf("overlay, %s%s: %d passes in %.3f s = %.1f passes a second, %d of them late\n",
              rings ? "rings" : "steady halo", draw ? "" : " (sprite window calls left out)", pace.passes, seconds,
              pace.per_second, pace.late);
  return pace;
}

TEST(OverlayPacing, About120PassesASecond) {
  struct Case {
    bool rings, draw;
  };
  for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}}) {
    const Pace pace = measure(c.rings, c.draw);
    EXPECT_LE(pace.per_second, 125.0) << c.rings << c.draw;  // never a burst
    if (pace.late == 0) EXPECT_GE(pace.per_second, 115.0) << c.rings << c.draw;
  }
}

}  // namespace
}  // namespace korvel
