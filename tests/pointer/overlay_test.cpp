/*
 * Drives PointerOverlay one pass at a time against FakeSystem, which logs every window call of a
 * pass as a short word and owns a clock that moves only through the test, its waits and draw_time.
 * Each test sets state through PointerShared (set_active, update_settings, request_find) before
 * calling run_pass, then compares the logged sequence or the recorded sprite, alpha, dim and
 * cursor values. Together the tests pin down when the sprite and the Spot dim layer are loaded,
 * moved, shown or hidden, when the cursor is hidden, how fading and the find rings run, and how
 * passes keep their pace.
 */
#include "pointer/overlay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Records the window calls of each pass as short words.
struct FakeSystem : OverlaySystem {
  // Starts 1000 s past the clock's epoch. Nothing but the test, the waits and load time moves it,
  // so each pass sees exactly the time the test arranged.
  Clock::time_point clock = Clock::time_point() + 1000s;
  // nullopt means the position cannot be read, which the retry test uses.
  std::optional<ScreenPoint> pointer = ScreenPoint{500, 400};
  float scale = 1.0f;
  // Returned by load_sprite; false makes every load fail.
  bool bitmaps_work = true;
  // Stays nullopt until the overlay first sets it.
  std::optional<bool> cursor_hidden;
  std::vector<std::string> calls;
  Canvas last_sprite;
  ScreenPoint last_position;
  uint8_t last_alpha = 0;
  uint8_t dim_alpha = 0;
  int32_t hole_radius = 0;
  int raises = 0;  // counted apart: clock jumps in other tests cause them
  std::vector<Clock::time_point> wakes;
  Clock::duration draw_time{};  // how long each sprite load takes
  Clock::duration frame_wait{};  // how long each sleep lasts at least, as one waiting for the output's frame

  Clock::time_point now() override { return clock; }
  void pump_messages() override {}
  // An idle wait is logged as "wait" and spends its whole limit, as if nothing changed.
  void wait_for_change(const PointerShared&, std::chrono::milliseconds limit) override {
    calls.push_back("wait");
    clock += limit;
  }
  void sleep_until(Clock::time_point when) override {
    // A sleep exactly 100 ms ahead is logged as "pause", the retry delay used when there is no
    // pointer position; any other is "sleep". The clock never runs backwards and moves at least
    // frame_wait.
    calls.push_back(when - clock == 100ms ? "pause" : "sleep");
    wakes.push_back(when);
    clock = std::max(clock + frame_wait, when);
  }
  std::optional<ScreenPoint> cursor_position() override { return pointer; }
  float dpi_scale_at(ScreenPoint) override { return scale; }
  void set_cursor_hidden(bool hide) override { cursor_hidden = hide; }
  // Each load costs draw_time on the clock, so the pacing tests see passes that take time.
  bool load_sprite(const Canvas& c) override {
    calls.push_back("load");
    clock += draw_time;
    last_sprite = c;
    return bitmaps_work;
  }
  void update_sprite(ScreenPoint p, uint32_t, uint32_t, uint8_t alpha) override {
    calls.push_back("update");
    last_position = p;
    last_alpha = alpha;
  }
  void show_sprite() override { calls.push_back("show"); }
  void hide_sprite() override { calls.push_back("hide"); }
  ScreenRect virtual_screen() override { return {0, 0, 1920, 1080}; }
  void set_dim_alpha(uint8_t a) override {
    calls.push_back("dim-alpha");
    dim_alpha = a;
  }
  void place_dim(ScreenRect) override { calls.push_back("dim-place"); }
  void cut_dim_hole(ScreenRect, ScreenPoint, int32_t r) override {
    calls.push_back("dim-hole");
    hole_radius = r;
  }
  void show_dim() override { calls.push_back("dim-show"); }
  void hide_dim() override { calls.push_back("dim-hide"); }
  void raise_windows() override { ++raises; }

  // Returns the pass's calls and clears them for the next pass.
  std::vector<std::string> take() { return std::exchange(calls, {}); }
};

using Calls = std::vector<std::string>;

struct Overlay : ::testing::Test {
  FakeSystem sys;
  PointerShared shared;
  PointerOverlay overlay{sys, shared};

  // Replaces the whole settings each time, with size 4 and fade on unless given.
  void settings(PointerStyle style, bool on = true, float size = 4.0f, bool fade = true) {
    PointerSettings s;
    s.on = on, s.style = style, s.size = size, s.fade = fade;
    shared.update_settings(s);
  }
  Calls pass() {
    overlay.run_pass();
    return sys.take();
  }
};

// The Arrow at size 4 is 58 pixels wide and is placed 4 pixels up and left of the pointer: 500,400
// becomes 496,396.
TEST_F(Overlay, NothingShowsWhileNoRemoteIsActive) {
  settings(PointerStyle::Arrow);
  EXPECT_EQ(pass(), (Calls{"wait"}));
  EXPECT_EQ(sys.cursor_hidden, false);
  shared.set_active(true);
  EXPECT_EQ(pass(), (Calls{"load", "update", "show", "sleep"}));
  EXPECT_EQ(sys.cursor_hidden, true);
  EXPECT_EQ(sys.last_sprite.width, 58u);
  EXPECT_EQ(sys.last_position, (ScreenPoint{496, 396}));
  EXPECT_EQ(sys.last_alpha, 255);
  shared.set_active(false);
  EXPECT_EQ(pass(), (Calls{"hide", "wait"}));
  EXPECT_EQ(sys.cursor_hidden, false);
  // Back again: the bitmap still matches, but the window must be shown.
  shared.set_active(true);
  EXPECT_EQ(pass(), (Calls{"show", "sleep"}));
}

// An unchanged pass only sleeps. A move needs only an update, while a new scale or size reloads
// the bitmap; no "show" follows because the window is already up.
TEST_F(Overlay, RedrawsOnlyWhenSomethingVisibleChanges) {
  shared.set_active(true);
  settings(PointerStyle::Dot);
  EXPECT_EQ(pass(), (Calls{"load", "update", "show", "sleep"}));
  EXPECT_EQ(pass(), (Calls{"sleep"}));
  settings(PointerStyle::Dot);  // the same five values again
  EXPECT_EQ(pass(), (Calls{"sleep"}));
  sys.pointer = ScreenPoint{510, 400};
  EXPECT_EQ(pass(), (Calls{"update", "sleep"}));
  sys.scale = 1.5f;  // onto a monitor with another DPI
  EXPECT_EQ(pass(), (Calls{"load", "update", "sleep"}));
  settings(PointerStyle::Dot, true, 5.0f);
  EXPECT_EQ(pass(), (Calls{"load", "update", "sleep"}));
}

TEST_F(Overlay, HaloAndSpotLeaveTheSystemCursorVisible) {
  shared.set_active(true);
  for (auto [style, hidden] : {std::pair{PointerStyle::Halo, false}, std::pair{PointerStyle::Spot, false},
                               std::pair{PointerStyle::Arrow, true}, std::pair{PointerStyle::Dot, true}}) {
    settings(style);
    pass();
    EXPECT_EQ(sys.cursor_hidden, hidden) << pointer_style_name(style);
  }
}

// At exactly 3 s the alpha is still 255, so nothing is sent. By 3.2 s it is partial and by 3.5 s
// it is 0, yet the cursor stays hidden. Any move restores full alpha.
TEST_F(Overlay, FadesAfterThreeSecondsButKeepsTheCursorHidden) {
  shared.set_active(true);
  settings(PointerStyle::Arrow);
  pass();
  sys.clock += 3s;
  EXPECT_EQ(pass(), (Calls{"sleep"}));  // still exactly opaque
  sys.clock += 200ms;
  pass();
  EXPECT_GT(sys.last_alpha, 0);
  EXPECT_LT(sys.last_alpha, 255);
  sys.clock += 300ms;
  pass();
  EXPECT_EQ(sys.last_alpha, 0);
  EXPECT_EQ(sys.cursor_hidden, true);
  sys.pointer = ScreenPoint{501, 400};
  pass();
  EXPECT_EQ(sys.last_alpha, 255);

  // With fade off it never fades.
  settings(PointerStyle::Arrow, true, 4.0f, false);
  pass();
  sys.clock += 10s;
  pass();
  EXPECT_EQ(sys.last_alpha, 255);
}

// At size 4 and scale 1 the dim alpha is 115 and the hole radius 108. A move only recuts the hole.
// Once faded, the layer is hidden rather than left at alpha 0, and moving rebuilds all four steps.
// Switching style hides the dim before the Arrow loads.
TEST_F(Overlay, SpotDimsTheScreenAroundAHole) {
  shared.set_active(true);
  settings(PointerStyle::Spot);
  EXPECT_EQ(pass(), (Calls{"dim-alpha", "dim-place", "dim-hole", "dim-show", "sleep"}));
  EXPECT_EQ(sys.dim_alpha, 115);
  EXPECT_EQ(sys.hole_radius, 108);
  EXPECT_EQ(pass(), (Calls{"sleep"}));
  sys.pointer = ScreenPoint{600, 400};
  EXPECT_EQ(pass(), (Calls{"dim-hole", "sleep"}));
  sys.clock += 3500ms;  // faded out: the layer goes
  EXPECT_EQ(pass(), (Calls{"dim-hide", "sleep"}));
  sys.pointer = ScreenPoint{601, 400};  // moving brings it back
  EXPECT_EQ(pass(), (Calls{"dim-alpha", "dim-place", "dim-hole", "dim-show", "sleep"}));
  settings(PointerStyle::Arrow);
  EXPECT_EQ(pass(), (Calls{"dim-hide", "load", "update", "show", "sleep"}));
}

// With no style set, the rings still show for 1400 ms from the request. They are 352 pixels wide,
// leave the cursor visible and reload on every pass.
TEST_F(Overlay, FindAloneShowsTheRingsForOnePointFourSeconds) {
  shared.set_active(true);
  EXPECT_EQ(pass(), (Calls{"wait"}));
  shared.request_find(sys.clock);
  EXPECT_EQ(pass(), (Calls{"load", "update", "show", "sleep"}));
  EXPECT_EQ(sys.cursor_hidden, false);
  EXPECT_EQ(sys.last_sprite.width, 352u);
  EXPECT_EQ(pass(), (Calls{"load", "update", "sleep"}));  // every frame while it runs
  sys.clock += 1400ms;
  EXPECT_EQ(pass(), (Calls{"hide", "wait"}));
}

// Passes start every 8.333 ms whatever the drawing takes; a late pass is
// followed by the next at once, and the grid starts afresh after an idle wait.
TEST_F(Overlay, PassesKeepTheirPaceWhileDrawingTakesTime) {
  // 8.333 ms is about 120 passes a second. Wake times stay on the grid start + i*period even
  // though each load costs 3 ms.
  constexpr auto period = std::chrono::nanoseconds(8'333'000);
  shared.set_active(true);
  shared.request_find(sys.clock);
  sys.draw_time = 3ms;
  const Clock::time_point start = sys.clock;
  for (int i = 1; i <= 5; ++i) {
    pass();
    EXPECT_EQ(sys.wakes.back(), start + i * period) << i;
  }
  sys.draw_time = 12ms;  // longer than a period: no sleep, no burst after it
  pass();
  const Clock::time_point late = sys.clock;
  // Called with the current time, so the late pass does not sleep at all.
  EXPECT_EQ(sys.wakes.back(), late);
  sys.draw_time = 1ms;
  pass();
  EXPECT_EQ(sys.wakes.back(), late + period);

  // After the rings end and the overlay idles, a new request starts a fresh grid from its own
  // pass.
  sys.clock += 1400ms;
  EXPECT_EQ(pass(), (Calls{"hide", "wait"}));
  shared.request_find(sys.clock);
  const Clock::time_point restart = sys.clock;
  pass();
  EXPECT_EQ(sys.wakes.back(), restart + period);
}

// A system whose sleeps last until a 60 Hz output takes the next frame: a pass a
// frame, none in a burst after it, and the rings last their time, not 168 passes.
TEST_F(Overlay, PassesFollowASystemThatWaitsForFramesAndTheRingsKeepTheirTime) {
  // The fake's sleeps last a full 60 Hz frame, longer than the 8.333 ms period. Each pass
  // therefore ends exactly one frame after the last, and the rings end after 1.4 s / 16.667 ms =
  // 84 loads.
  constexpr auto frame = std::chrono::nanoseconds(16'666'667);
  shared.set_active(true);
  shared.request_find(sys.clock);
  sys.frame_wait = frame;
  const Clock::time_point start = sys.clock;
  int loads = 0;
  for (int i = 0; i < 200; ++i) {
    const Calls calls = pass();
    if (calls.back() == "wait") break;
    EXPECT_EQ(calls.front(), "load") << i;
    EXPECT_EQ(sys.clock, start + (i + 1) * frame) << i;
    ++loads;
  }
  EXPECT_EQ(loads, 84);  // 1.4 s at 60 passes a second
}

// Once the rings are over, the first pass reloads the 58-pixel Arrow instead of hiding, and the
// next one only sleeps.
TEST_F(Overlay, FirstFrameAfterTheRingsDrawsThePointerAgain) {
  shared.set_active(true);
  settings(PointerStyle::Arrow);
  pass();
  shared.request_find(sys.clock);
  EXPECT_EQ(pass(), (Calls{"load", "update", "sleep"}));
  EXPECT_EQ(sys.last_sprite.width, 352u);
  sys.clock += 1500ms;
  EXPECT_EQ(pass(), (Calls{"load", "update", "sleep"}));
  EXPECT_EQ(sys.last_sprite.width, 58u);
  EXPECT_EQ(pass(), (Calls{"sleep"}));
}

// Five seconds without a move fades the Dot to 0; a find request counts as activity and brings
// back full alpha.
TEST_F(Overlay, ANewFindRequestRestartsTheActivityTime) {
  shared.set_active(true);
  settings(PointerStyle::Dot);
  pass();
  sys.clock += 5s;
  pass();
  EXPECT_EQ(sys.last_alpha, 0);
  shared.request_find(sys.clock);
  pass();
  EXPECT_EQ(sys.last_alpha, 255);
}

// The dim was already hidden by the switch to Arrow, so losing the position hides only the sprite
// and shows the cursor. Every following pass just pauses 100 ms to try again.
TEST_F(Overlay, WithoutAPointerPositionEverythingHidesAndItRetries) {
  shared.set_active(true);
  settings(PointerStyle::Spot);
  pass();
  settings(PointerStyle::Arrow);
  pass();
  sys.pointer.reset();
  EXPECT_EQ(pass(), (Calls{"hide", "pause"}));
  EXPECT_EQ(sys.cursor_hidden, false);
  EXPECT_EQ(pass(), (Calls{"pause"}));
}

// A failed load pushes no update and no show, and it is not retried until the settings change.
TEST_F(Overlay, WithoutABitmapNothingIsPushedUntilTheSettingsChange) {
  shared.set_active(true);
  sys.bitmaps_work = false;
  settings(PointerStyle::Arrow);
  EXPECT_EQ(pass(), (Calls{"load", "sleep"}));
  EXPECT_EQ(pass(), (Calls{"sleep"}));
  sys.bitmaps_work = true;
  settings(PointerStyle::Dot);
  EXPECT_EQ(pass(), (Calls{"load", "update", "show", "sleep"}));
}

TEST_F(Overlay, RaisesBothWindowsEveryHalfSecond) {
  shared.set_active(true);
  settings(PointerStyle::Arrow);
  // At the 8.333 ms pace, 121 passes span just over a second and give one raise; a further 600 ms
  // jump gives the second.
  for (int i = 0; i < 121; ++i) pass();  // about a second of frames
  EXPECT_EQ(sys.raises, 1);
  sys.clock += 600ms;
  pass();
  EXPECT_EQ(sys.raises, 2);
}

}  // namespace
}  // namespace korvel
