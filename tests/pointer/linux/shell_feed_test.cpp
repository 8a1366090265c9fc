#include "pointer/linux/shell_feed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pointer/linux/layer_frame.h"
#include "pointer/linux/shell_monitors.h"
#include "pointer/linux/x11_facts.h"
#include "pointer/sprite.h"

namespace korvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The feed's overlay with a clock of its own; each pass's signals are kept.
struct FakeShell : ShellFeedOverlay {
  Clock::time_point clock = Clock::time_point() + 1000s;
  std::optional<ScreenPoint> pointer = ScreenPoint{500, 400};
  float scale = 1.0f;
  float stage_scale = 1.0f;
  ShellSignals sent;

  Clock::time_point now() override { return clock; }
  void pump_messages() override {}
  void wait_for_change(const PointerShared&, std::chrono::milliseconds limit) override {
    sent = feed_.take_changes();
    clock += limit;
  }
  void sleep_until(Clock::time_point when) override {
    sent = feed_.take_changes();
    clock = std::max(clock, when);
  }
  std::optional<ScreenPoint> cursor_position() override {
    feed_.set_stage_scale(stage_scale);
    return pointer;
  }
  float dpi_scale_at(ScreenPoint) override { return scale; }
};

struct ShellOverlay : ::testing::Test {
  FakeShell shell;
  PointerShared shared;
  PointerOverlay overlay{shell, shared};

  ShellOverlay() { shared.set_active(true); }
  void settings(PointerStyle style, bool on = true, Rgb color = {255, 0, 0}) {
    PointerSettings s;
    s.on = on, s.style = style, s.size = 4.0f, s.color = color;
    shared.update_settings(s);
  }
  const ShellSignals& pass() {
    overlay.run_pass();
    return shell.sent;
  }
};

TEST_F(ShellOverlay, SendsTheImageOnceAndThenOnlyWhereItMoves) {
  settings(PointerStyle::Dot);
  shell.scale = 2.0f;
  Canvas dot;
  render_sprite(SpriteKind::Dot, 4.0f, pack_color(255, 0, 0), 2.0f, std::nullopt, dot);
  const ShellSignals& first = pass();
  ASSERT_TRUE(first.sprite && first.state);
  EXPECT_EQ(*first.sprite, (ShellSprite{dot.width, dot.height, dot.pixels}));
  EXPECT_FALSE(first.dim);
  EXPECT_EQ(*first.state, (ShellState{true, 500 - dot.origin_x, 400 - dot.origin_y, 255, false, 0, 0, 0, true}));

  const ShellSignals& same = pass();
  EXPECT_FALSE(same.sprite || same.dim || same.state);

  shell.pointer = ScreenPoint{-20, 1079};
  const ShellSignals& moved = pass();
  EXPECT_FALSE(moved.sprite);
  ASSERT_TRUE(moved.state);
  EXPECT_EQ(moved.state->x, -20 - dot.origin_x);
  EXPECT_EQ(moved.state->y, 1079 - dot.origin_y);

  // Fading: only the State's alpha changes.
  shell.clock += 3500ms;
  const ShellSignals& faded = pass();
  EXPECT_FALSE(faded.sprite);
  ASSERT_TRUE(faded.state);
  EXPECT_LT(faded.state->alpha, 255);

  // Switched off: nothing on screen and the cursor back.
  settings(PointerStyle::Dot, false);
  const ShellSignals& off = pass();
  ASSERT_TRUE(off.state);
  EXPECT_FALSE(off.sprite);
  EXPECT_EQ(*off.state, ShellState{});

  // On again with the same image: shown with no new Sprite.
  settings(PointerStyle::Dot);
  const ShellSignals& again = pass();
  EXPECT_FALSE(again.sprite);
  ASSERT_TRUE(again.state);
  EXPECT_TRUE(again.state->sprite);
}

TEST_F(ShellOverlay, HidesTheCursorForArrowAndDotOnly) {
  struct Case {
    PointerStyle style;
    bool sprite, dim, hide_cursor;
  };
  for (const Case& c : {Case{PointerStyle::Arrow, true, false, true}, Case{PointerStyle::Halo, true, false, false},
                        Case{PointerStyle::Spot, false, true, false}, Case{PointerStyle::Dot, true, false, true}}) {
    settings(c.style);
    const ShellSignals& s = pass();
    ASSERT_TRUE(s.state) << pointer_style_name(c.style);
    EXPECT_EQ(s.state->sprite, c.sprite) << pointer_style_name(c.style);
    EXPECT_EQ(s.state->dim, c.dim) << pointer_style_name(c.style);
    EXPECT_EQ(s.state->hide_cursor, c.hide_cursor) << pointer_style_name(c.style);
    EXPECT_EQ(bool(s.sprite), c.sprite) << pointer_style_name(c.style);
    EXPECT_EQ(bool(s.dim), c.dim) << pointer_style_name(c.style);
  }
}

TEST_F(ShellOverlay, TheStateCarriesTheStageScaleWhileAnythingShows) {
  shell.scale = shell.stage_scale = 1.5f;
  for (const PointerStyle style : {PointerStyle::Dot, PointerStyle::Spot}) {
    settings(style);
    const ShellSignals& s = pass();
    ASSERT_TRUE(s.state);
    EXPECT_EQ(s.state->scale, 1.5) << pointer_style_name(style);
  }
  settings(PointerStyle::Spot, false);
  EXPECT_EQ(*pass().state, ShellState{});
}

TEST_F(ShellOverlay, TheFindRingsSendAFrameEachPassAndThenTheImageBack) {
  settings(PointerStyle::Halo);
  pass();
  shared.request_find(shell.clock);
  for (int i = 0; i < 3; ++i) {
    shell.clock += 100ms;
    EXPECT_TRUE(pass().sprite) << i;
  }
  shell.clock += 2s;
  const ShellSignals& after = pass();
  ASSERT_TRUE(after.sprite);
  Canvas halo;
  render_sprite(SpriteKind::Halo, 4.0f, pack_color(255, 0, 0), 1.0f, std::nullopt, halo);
  EXPECT_EQ(after.sprite->pixels, halo.pixels);
}

TEST_F(ShellOverlay, SpotFadingSendsItsHoleOnceAndOnlyTheStateAfter) {
  settings(PointerStyle::Spot);
  shell.scale = 2.0f;
  int dims = 0, states = 0;
  bool dimmed = true;
  // From the first pass to the end of the fade, a pass each 8 ms.
  for (int i = 0; i < 500 && dimmed; ++i, shell.clock += 8ms) {
    const ShellSignals& s = pass();
    dims += s.dim ? 1 : 0;
    states += s.state ? 1 : 0;
    if (s.state) dimmed = s.state->dim;
  }
  EXPECT_FALSE(dimmed) << "the fade did not end";
  EXPECT_EQ(dims, 1);
  EXPECT_GT(states, 20);  // the fade's steps, each its own State
}

// The stage as the extension shows the dim layer: black at the dim alpha, the mask
// over it at that opacity.
std::vector<uint8_t> stage_from(const ShellDim& dim, const ShellState& state, uint32_t width, uint32_t height) {
  std::vector<uint8_t> stage(size_t(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const int64_t sx = int64_t(x) - state.hole_x, sy = int64_t(y) - state.hole_y;
      const bool in_square = sx >= 0 && sy >= 0 && sx < dim.size && sy < dim.size;
      const uint8_t* mask = in_square ? &dim.pixels[(sy * dim.size + sx) * 4] : nullptr;
      for (int c = 0; c < 4; ++c) {
        const uint8_t full = mask ? mask[c] : (c == 3 ? 255 : 0);
        stage[(size_t(y) * width + x) * 4 + c] = scale_channel(full, state.dim_alpha);
      }
    }
  }
  return stage;
}

TEST(ShellFeed, TheDimSquareOnTheBlackGivesTheLayerShellOverlaysFrame) {
  constexpr uint32_t w = 90, h = 70;
  struct Case {
    ScreenPoint centre;
    int32_t radius;
    uint8_t alpha;
  };
  // Inside the stage, across its top-left corner, a hole of none; full and partial alphas.
  for (const Case& c : {Case{{45, 35}, 21, 115}, Case{{5, -3}, 17, 77}, Case{{30, 30}, 0, 128},
                        Case{{45, 35}, 21, 255}, Case{{45, 35}, 21, 1}}) {
    ShellFeed feed;
    feed.set_dim_alpha(c.alpha);
    feed.cut_dim_hole(c.centre, c.radius);
    feed.show_dim(true);
    const ShellSignals s = feed.take_changes();
    ASSERT_TRUE(s.dim && s.state);
    EXPECT_EQ(s.state->dim_alpha, c.alpha);
    EXPECT_EQ(s.dim->size, uint32_t(2 * c.radius));
    ASSERT_EQ(s.dim->pixels.size(), size_t(s.dim->size) * s.dim->size * 4);
    std::vector<uint8_t> frame(size_t(w) * h * 4);
    compose_frame(frame, w, h, {0, 0}, FrameDim{c.alpha, c.centre, c.radius}, std::nullopt);
    EXPECT_EQ(stage_from(*s.dim, *s.state, w, h), frame) << c.centre.x << "," << c.centre.y << " at " << int(c.alpha);
  }
}

TEST(ShellFeed, TheDimGoesOutWhenItsRadiusChangesAndTheHoleAndAlphaByState) {
  ShellFeed feed;
  feed.set_dim_alpha(115);
  feed.cut_dim_hole({100, 100}, 20);
  EXPECT_FALSE(feed.take_changes().state);  // not shown: nothing to say
  feed.show_dim(true);
  EXPECT_TRUE(feed.take_changes().dim);
  feed.cut_dim_hole({150, 90}, 20);
  ShellSignals moved = feed.take_changes();
  EXPECT_FALSE(moved.dim);
  ASSERT_TRUE(moved.state);
  EXPECT_EQ(moved.state->hole_x, 130);
  EXPECT_EQ(moved.state->hole_y, 70);
  for (const uint8_t alpha : {60, 0, 255}) {
    feed.set_dim_alpha(alpha);
    ShellSignals lighter = feed.take_changes();
    EXPECT_FALSE(lighter.dim);
    ASSERT_TRUE(lighter.state);
    EXPECT_EQ(lighter.state->dim_alpha, alpha);
  }
  feed.cut_dim_hole({150, 90}, 30);
  ShellSignals wider = feed.take_changes();
  ASSERT_TRUE(wider.dim && wider.state);  // the State follows the image that it uses
  EXPECT_EQ(wider.dim->size, 60u);
  // Hidden, the dim alpha is 0 with the rest, so that nothing on screen is one State.
  feed.show_dim(false);
  EXPECT_EQ(*feed.take_changes().state, ShellState{});
}

TEST(ShellMonitors, TheScaleIsThatOfTheMonitorUnderThePoint) {
  // A 1080p monitor at 1, a 4K one at 2 to its right, a portrait one at 1.5 below, one off.
  DisplayConfig config{{{"DP-1", 1920, 1080}, {"DP-2", 3840, 2160}, {"HDMI-1", 1920, 1200}, {"DP-3", 0, 0}},
                       {{0, 0, 1.0, 0, {"DP-1"}},
                        {1920, 0, 2.0, 0, {"DP-2"}},
                        {0, 1080, 1.5, 1, {"HDMI-1"}},
                        {-500, 0, 3.0, 0, {"DP-3"}}},
                       false};
  struct Case {
    ScreenPoint point;
    bool physical;
    float scale;
  };
  for (const Case& c : {Case{{100, 100}, false, 1.0f}, Case{{1920, 0}, false, 2.0f}, Case{{3839, 1079}, false, 2.0f},
                        Case{{3840, 10}, false, 1.0f},  // beyond every monitor
                        Case{{5000, 10}, true, 2.0f},   // the physical layout: the 4K monitor is 3840 wide
                        Case{{700, 1080 + 1279}, false, 1.5f}, Case{{700, 1080 + 1281}, false, 1.0f},
                        Case{{-100, 10}, false, 1.0f}}) {  // the monitor that is off has no area
    config.physical_layout = c.physical;
    EXPECT_EQ(shell_scale_at(c.point, config), c.scale) << c.point.x << "," << c.point.y;
  }
  // Never trusted beyond the range of scales.
  const DisplayConfig odd{{{"A", 1920, 1080}, {"B", 1920, 1080}},
                          {{0, 0, 9.0, 0, {"A"}}, {1920, 0, std::nan(""), 0, {"B"}}, {0, 1080, 2.0, 0, {}}},
                          true};
  EXPECT_EQ(shell_scale_at({10, 10}, odd), 4.0f);
  EXPECT_EQ(shell_scale_at({1930, 10}, odd), 1.0f);
  EXPECT_EQ(shell_scale_at({10, 1090}, odd), 1.0f);
  EXPECT_EQ(shell_scale_at({10, 10}, DisplayConfig{}), 1.0f);
}

TEST(ShellMonitors, ThePlaceIsInOverlayPixelsOfTheStagesScale) {
  // A 4K monitor at 2, a 1080p one at 1.5 to its right (placed for the logical layout).
  DisplayConfig config{{{"DP-1", 3840, 2160}, {"DP-2", 1920, 1080}},
                       {{0, 0, 2.0, 0, {"DP-1"}}, {1920, 0, 1.5, 0, {"DP-2"}}},
                       false};
  struct Case {
    ScreenPoint layout;
    bool physical;
    ShellPlace place;
  };
  for (const Case& c : {
           Case{{100, 51}, false, {{200, 102}, 2.0f, 2.0f}},
           Case{{1931, 7}, false, {{2897, 11}, 1.5f, 1.5f}},  // halves away from zero
           Case{{-5, 3}, false, {{-5, 3}, 1.0f, 1.0f}},        // on no monitor
           Case{{100, 51}, true, {{100, 51}, 2.0f, 1.0f}},     // stage pixels are device pixels
           Case{{3000, 51}, true, {{3000, 51}, 2.0f, 1.0f}},
       }) {
    config.physical_layout = c.physical;
    EXPECT_EQ(shell_place(c.layout, config), c.place) << c.layout.x << "," << c.layout.y << " " << c.physical;
  }
}

}  // namespace
}  // namespace korvel
