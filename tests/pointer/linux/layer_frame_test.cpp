#include "pointer/linux/layer_frame.h"

#include <gtest/gtest.h>

#include <array>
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

}  // namespace
}  // namespace korvel
