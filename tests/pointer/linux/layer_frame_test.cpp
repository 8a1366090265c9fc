#include "pointer/linux/layer_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace korvel {
namespace {

using Pixel = std::array<uint8_t, 4>;

Pixel at(const std::vector<uint8_t>& frame, uint32_t width, uint32_t x, uint32_t y) {
  const size_t i = (size_t(y) * width + x) * 4;
  return {frame[i], frame[i + 1], frame[i + 2], frame[i + 3]};
}

TEST(ComposeFrame, DimsAllButTheHoleAndBlendsTheSpriteAboveInTheOutputsOwnPixels) {
  // A 40x20 output whose top-left is (100, 50) in overlay pixels; the hole's centre at (110, 60).
  constexpr uint32_t w = 40, h = 20;
  std::vector<uint8_t> frame(w * h * 4, 0xAB);  // what the buffer held before
  // A 3x1 sprite: opaque red, half-covering white (premultiplied), clear.
  const std::vector<uint8_t> sprite = {0, 0, 255, 255, 128, 128, 128, 128, 0, 0, 0, 0};
  compose_frame(frame, w, h, {100, 50}, FrameDim{115, {110, 60}, 5}, FrameSprite{sprite, 3, 1, {130, 55}});
  EXPECT_EQ(at(frame, w, 0, 0), (Pixel{0, 0, 0, 115}));    // dimmed
  EXPECT_EQ(at(frame, w, 10, 10), (Pixel{0, 0, 0, 0}));     // the hole's middle
  EXPECT_EQ(at(frame, w, 16, 10), (Pixel{0, 0, 0, 115}));   // just outside the hole
  EXPECT_EQ(at(frame, w, 30, 5), (Pixel{0, 0, 255, 255}));  // the opaque sprite pixel
  // 128 + 115 * (255 - 128) / 255, rounded.
  EXPECT_EQ(at(frame, w, 31, 5), (Pixel{128, 128, 128, 185}));
  EXPECT_EQ(at(frame, w, 32, 5), (Pixel{0, 0, 0, 115}));  // the dim through the clear pixel
}

TEST(ComposeFrame, ClipsASpriteOverTheEdgeAndClearsWithoutDim) {
  constexpr uint32_t w = 4, h = 4;
  std::vector<uint8_t> frame(w * h * 4, 0xAB);
  const std::vector<uint8_t> sprite(3 * 3 * 4, 255);  // opaque white
  // The sprite hangs over the top-left corner: only its bottom-right 2x2 lands.
  compose_frame(frame, w, h, {0, 0}, std::nullopt, FrameSprite{sprite, 3, 3, {-1, -1}});
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t v = x < 2 && y < 2 ? 255 : 0;
      EXPECT_EQ(at(frame, w, x, y), (Pixel{v, v, v, v})) << x << "," << y;
    }
  }
}

// A 7x5 sprite of clear, opaque and partly covering pixels: a box drawn twice or
// left stale shows in the partly covering ones.
std::vector<uint8_t> test_sprite() {
  constexpr std::array<uint8_t, 5> alphas = {0, 255, 90, 200, 30};
  std::vector<uint8_t> bgra;
  for (int i = 0; i < 7 * 5; ++i) {
    const uint8_t a = alphas[i % alphas.size()];
    bgra.insert(bgra.end(), {uint8_t(a / 2), uint8_t(a / 3), a, a});
  }
  return bgra;
}

struct Step {
  std::optional<FrameDim> dim;
  std::optional<ScreenPoint> sprite_at;
};

struct Sequence {
  std::string name;
  std::vector<Step> steps;
};

TEST(RedrawFrame, RedrawingTheChangedAreasGivesTheWholeFramesPixels) {
  // A 48x32 output whose top-left is (100, 50) in overlay pixels.
  constexpr uint32_t w = 48, h = 32;
  constexpr ScreenPoint origin{100, 50};
  const std::vector<uint8_t> sprite = test_sprite();
  const FrameDim spot{115, {110, 60}, 6};
  const std::vector<Sequence> sequences = {
      {"sprite moving, hidden and shown",
       {{std::nullopt, {{105, 55}}},
        {std::nullopt, {{107, 56}}},
        {std::nullopt, {{130, 70}}},
        {std::nullopt, std::nullopt},
        {std::nullopt, {{120, 60}}},
        {std::nullopt, {{121, 60}}}}},
      {"hole moving with the sprite",
       {{spot, {{107, 57}}},
        {FrameDim{115, {113, 62}, 6}, {{110, 59}}},
        {FrameDim{115, {130, 70}, 6}, {{127, 67}}},
        {FrameDim{115, {131, 70}, 6}, {{128, 67}}},
        {FrameDim{115, {131, 70}, 6}, std::nullopt}}},
      {"sprite and hole over the output's edges",
       {{std::nullopt, {{97, 47}}},
        {std::nullopt, {{143, 79}}},
        {std::nullopt, {{300, 300}}},
        {FrameDim{115, {99, 49}, 6}, {{96, 46}}},
        {FrameDim{115, {147, 81}, 6}, {{144, 78}}},
        {FrameDim{115, {148, 82}, 6}, {{145, 79}}}}},
      {"dim shown, changed and hidden",
       {{std::nullopt, {{110, 60}}},
        {spot, {{110, 60}}},
        {FrameDim{60, {110, 60}, 6}, {{110, 60}}},
        {FrameDim{60, {120, 64}, 6}, {{118, 62}}},
        {FrameDim{0, {120, 64}, 6}, {{118, 62}}},
        {std::nullopt, {{118, 62}}}}},
  };
  // One buffer the compositor gives back at once, or two in turn (each holding the
  // frame before last).
  for (const size_t buffers : {1u, 2u}) {
    for (const Sequence& sequence : sequences) {
      std::vector<std::vector<uint8_t>> pixels(buffers, std::vector<uint8_t>(w * h * 4, 0xAB));
      std::vector<std::optional<FrameContent>> held(buffers);
      for (size_t i = 0; i < sequence.steps.size(); ++i) {
        const Step& step = sequence.steps[i];
        std::optional<FrameSprite> drawn;
        if (step.sprite_at) drawn = FrameSprite{sprite, 7, 5, *step.sprite_at};
        const size_t b = i % buffers;
        held[b] = redraw_frame(pixels[b], held[b], w, h, origin, step.dim, drawn);
        std::vector<uint8_t> whole(w * h * 4, 0xCD);
        compose_frame(whole, w, h, origin, step.dim, drawn);
        EXPECT_EQ(pixels[b], whole) << sequence.name << ", step " << i << ", " << buffers << " buffer(s)";
      }
    }
  }
}

// A 40x30 frame, unless another width is given.
FrameContent content(uint8_t ground, std::vector<ScreenRect> areas, uint32_t width = 40) {
  return FrameContent{width, 30, ground, std::move(areas)};
}

TEST(ChangedAreas, CoverTheUnionOfBothFramesBoxesOnceOrTheWholeFrame) {
  constexpr uint32_t w = 40, h = 30;
  struct Case {
    const char* name;
    std::optional<FrameContent> held;
    FrameContent now;
    size_t covered;  // pixels of the frame
  };
  const Case cases[] = {
      {"nothing known", std::nullopt, content(0, {{2, 2, 4, 4}}), w * h},
      {"moved, overlapping", content(0, {{2, 2, 10, 10}}), content(0, {{5, 6, 10, 10}}), 200 - 7 * 6},
      {"moved apart, with the hole", content(9, {{0, 0, 4, 4}, {1, 1, 2, 2}}), content(9, {{20, 20, 4, 4}}), 32},
      {"same boxes", content(0, {{3, 3, 5, 5}}), content(0, {{3, 3, 5, 5}}), 25},
      {"over the edges", content(0, {{-3, -3, 5, 5}}), content(0, {{38, 28, 5, 5}, {100, 100, 5, 5}}), 4 + 4},
      {"nothing shown before or now", content(0, {}), content(0, {}), 0},
      {"the dim's alpha changed", content(9, {{2, 2, 4, 4}}), content(10, {{2, 2, 4, 4}}), w * h},
      {"the size changed", content(0, {{2, 2, 4, 4}}, 20), content(0, {{2, 2, 4, 4}}), w * h},
  };
  for (const Case& c : cases) {
    std::vector<int> times(w * h, 0);
    for (const ScreenRect& r : changed_areas(c.held, c.now)) {
      ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.width <= int32_t(w) && r.y + r.height <= int32_t(h)) << c.name;
      for (int32_t y = r.y; y < r.y + r.height; ++y) {
        for (int32_t x = r.x; x < r.x + r.width; ++x) ++times[size_t(y) * w + size_t(x)];
      }
    }
    EXPECT_EQ(std::count(times.begin(), times.end(), 1), std::ptrdiff_t(c.covered)) << c.name;
    EXPECT_EQ(std::count_if(times.begin(), times.end(), [](int t) { return t > 1; }), 0) << c.name;
  }
}

}  // namespace
}  // namespace korvel
