#include "pointer/sprite.h"

#include <gtest/gtest.h>

#include <cmath>

#include "pointer/raster.h"

namespace korvel {
namespace {

constexpr uint32_t kWhite = pack_color(255, 255, 255);
constexpr uint32_t kRed = pack_color(255, 0, 0);

uint8_t alpha_at(const Canvas& c, int32_t x, int32_t y) {  // x, y from the hotspot
  return c.pixels[(size_t(y + c.origin_y) * c.width + size_t(x + c.origin_x)) * 4 + 3];
}

bool all_transparent(const Canvas& c) {
  for (size_t i = 3; i < c.pixels.size(); i += 4)
    if (c.pixels[i] != 0) return false;
  return true;
}

TEST(Sprite, DefaultArrowCanvasIs58By88WithTheTipAt4_4) {
  Canvas c;
  render_sprite(SpriteKind::Arrow, 4.0f, kWhite, 1.0f, std::nullopt, c);
  EXPECT_EQ(c.width, 58u);
  EXPECT_EQ(c.height, 88u);
  EXPECT_EQ(c.origin_x, 4);
  EXPECT_EQ(c.origin_y, 4);
  EXPECT_EQ(c.pixels.size(), 58u * 88u * 4u);
  // The tip sits on the hotspot: the pixel just inside the tip is covered,
  // pixels beyond the outline are not.
  EXPECT_GT(alpha_at(c, 0, 1), 0);
  EXPECT_EQ(alpha_at(c, -4, -4), 0);
}

TEST(Sprite, PremultipliedBgraByteOrder) {
  Canvas c;
  render_sprite(SpriteKind::Dot, 4.0f, pack_color(10, 20, 30), 1.0f, std::nullopt, c);
  const uint8_t* p = &c.pixels[(size_t(c.origin_y) * c.width + size_t(c.origin_x)) * 4];
  EXPECT_EQ(p[0], 30);
  EXPECT_EQ(p[1], 20);
  EXPECT_EQ(p[2], 10);
  EXPECT_EQ(p[3], 255);
}

// Left of the Arrow's vertical edge only the outer half of the outline lies,
// so the coverage summed across that side is half the outline's width.
TEST(Sprite, ArrowOutlineIsOneAndAHalfPixelsAtSize1AndFourAtSize8) {
  for (auto [size, width] : {std::pair{1.0f, 1.5f}, std::pair{8.0f, 4.0f}}) {
    Canvas c;
    render_sprite(SpriteKind::Arrow, size, kWhite, 1.0f, std::nullopt, c);
    const int32_t row = int32_t(8.0f * size);  // halfway down the vertical edge
    float outside = 0;
    for (int32_t x = -c.origin_x; x < 0; ++x) outside += alpha_at(c, x, row) / 255.0f;
    EXPECT_NEAR(outside, width / 2, 0.01f) << "size " << size;
  }
}

TEST(Sprite, OutlineColourFollowsLuma) {
  EXPECT_EQ(outline_color(kWhite), pack_color(11, 12, 15));
  EXPECT_EQ(outline_color(pack_color(0, 0, 0)), kWhite);
  EXPECT_EQ(outline_color(pack_color(0, 0, 139)), kWhite);
  // The lightest colours on either side of 0.55: luma exactly 0.55 is dark.
  uint32_t at_boundary = 0;
  for (uint32_t g = 0; g < 256 && !at_boundary; ++g)
    for (uint32_t r = 0; r < 256 && !at_boundary; ++r)
      if (color_luma(pack_color(uint8_t(r), uint8_t(g), 0)) == 0.55f) at_boundary = pack_color(uint8_t(r), uint8_t(g), 0);
  ASSERT_NE(at_boundary, 0u);
  EXPECT_EQ(outline_color(at_boundary), kWhite);
  EXPECT_EQ(outline_color(at_boundary + 1), pack_color(11, 12, 15));  // one more red
}

TEST(Sprite, HaloRingIsAtLeastTwoScaledPixelsWide) {
  // At size 1 the ring would be 1.54 wide: the halo's extent shows the 2 G minimum.
  const CanvasLayout small = canvas_layout(SpriteKind::Halo, 1.0f, 2.0f, false);
  const float rh = 2.0f * 2 + 0.5f * 4.0f + 11.0f * 2;
  EXPECT_EQ(small.width, uint32_t(std::ceil(4 + rh + 2) - std::floor(4 - rh - 2)));
}

TEST(FindRings, SecondRingStartsAtPointThreeSeconds) {
  Canvas c;
  const float g = 1.0f;
  render_sprite(SpriteKind::None, 4.0f, kRed, g, 0.3f, c);
  EXPECT_EQ(c.width, 352u);
  EXPECT_EQ(c.height, 352u);
  EXPECT_EQ(c.origin_x, 176);
  // The second ring at radius 10 G, fully opaque; the first part-way out.
  EXPECT_EQ(alpha_at(c, 10, 0), 255);
  EXPECT_EQ(alpha_at(c, 0, -10), 255);
  const float m = 1.0f - 0.3f / 0.98f;
  const int32_t first = int32_t(10 + 160 * (1 - m * m));
  EXPECT_GT(alpha_at(c, first, 0), 100);
  EXPECT_LT(alpha_at(c, first, 0), 255);
  EXPECT_EQ(alpha_at(c, 30, 0), 0);
  EXPECT_EQ(alpha_at(c, 0, 0), 0);

  render_sprite(SpriteKind::None, 4.0f, kRed, g, 0.29f, c);
  EXPECT_EQ(alpha_at(c, 10, 0), 0);  // not yet
}

TEST(FindRings, NothingIsDrawnAfter1_28Seconds) {
  Canvas c;
  render_sprite(SpriteKind::None, 4.0f, kRed, 1.0f, 1.27f, c);
  EXPECT_FALSE(all_transparent(c));
  for (float t : {1.281f, 1.3f, 1.39f}) {
    render_sprite(SpriteKind::None, 4.0f, kRed, 1.0f, t, c);
    EXPECT_TRUE(all_transparent(c)) << t;
    EXPECT_EQ(c.width, 352u) << "the canvas stays widened while the animation runs";
  }
}

TEST(Opacity, FullForThreeSecondsThenSmoothlyGoneAt3_4) {
  for (float s : {0.0f, 1.0f, 2.999f, 3.0f}) EXPECT_EQ(pointer_opacity(s), 1.0f) << s;
  for (float s : {3.4f, 3.41f, 10.0f, 1e9f}) EXPECT_EQ(pointer_opacity(s), 0.0f) << s;
  EXPECT_NEAR(pointer_opacity(3.2f), 0.5f, 1e-5f);
  EXPECT_GT(pointer_opacity(3.1f), pointer_opacity(3.3f));
}

TEST(Spot, HoleRadiusAndLayerAlpha) {
  EXPECT_EQ(spot_hole_radius(4.0f, 1.0f), 108);
  EXPECT_EQ(spot_hole_radius(1.0f, 1.5f), 63);
  EXPECT_EQ(spot_hole_radius(8.0f, 1.25f), 245);
  EXPECT_EQ(spot_hole_radius(NAN, 1.0f), 0);
  EXPECT_EQ(spot_hole_radius(1e30f, 1.0f), INT32_MAX);
  EXPECT_EQ(spot_alpha(1.0f), 115);
  EXPECT_EQ(spot_alpha(0.0f), 0);
  EXPECT_EQ(spot_alpha(0.5f), 57);
}

TEST(Polygon, DistanceAndEvenOddInsideTest) {
  const std::array<Vec2, 4> square{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
  EXPECT_TRUE(inside_polygon(square, {5, 5}));
  EXPECT_FALSE(inside_polygon(square, {15, 5}));
  EXPECT_FLOAT_EQ(polygon_distance(square, {5, 3}), 3.0f);
  EXPECT_FLOAT_EQ(polygon_distance(square, {13, 14}), 5.0f);  // to the corner
  // A bow tie: the crossing's two lobes are inside, even-odd.
  const std::array<Vec2, 4> bow{{{0, 0}, {10, 10}, {10, 0}, {0, 10}}};
  EXPECT_TRUE(inside_polygon(bow, {1, 5}));
  EXPECT_FALSE(inside_polygon(bow, {5, 1}));
  // A repeated vertex gives a zero-length edge, which must not poison the result.
  const std::array<Vec2, 4> repeated{{{0, 0}, {0, 0}, {10, 0}, {0, 10}}};
  EXPECT_FLOAT_EQ(polygon_distance(repeated, {-3, -4}), 5.0f);
}

}  // namespace
}  // namespace korvel
