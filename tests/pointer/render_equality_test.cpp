// The fast renderer against the plain one: byte-identical output.
#include <gtest/gtest.h>

#include <random>

#include "pointer/raster.h"
#include "pointer/sprite.h"
#include "pointer/support/render_reference.h"

namespace korvel {
namespace {

// Makes a zeroed canvas of w by h pixels, four bytes each, whose hotspot lies ox columns and oy
// rows in from the top left.
Canvas blank(uint32_t w, uint32_t h, int32_t ox, int32_t oy) {
  Canvas c;
  c.width = w, c.height = h, c.origin_x = ox, c.origin_y = oy;
  c.pixels.assign(size_t(w) * h * 4, 0);
  return c;
}

::testing::AssertionResult same_pixels(const Canvas& a, const Canvas& b) {
  // Layout is compared first so that the byte loop below can index both canvases alike; on a
  // mismatch only the sizes are reported.
  if (a.width != b.width || a.height != b.height || a.origin_x != b.origin_x || a.origin_y != b.origin_y)
    return ::testing::AssertionFailure() << "layout " << a.width << "x" << a.height << " vs " << b.width << "x"
                                         << b.height;
  // Reports the first differing byte with its pixel. Byte i belongs to pixel i / 4, at column (i /
  // 4) % width and row (i / 4) / width, so byte 1000 of a 58-wide canvas is pixel 250, at 18, 4.
  for (size_t i = 0; i < a.pixels.size(); ++i)
    if (a.pixels[i] != b.pixels[i])
      return ::testing::AssertionFailure() << "byte " << i << " (pixel " << i / 4 % a.width << ","
                                           << i / 4 / a.width << "): " << int(a.pixels[i]) << " vs "
                                           << int(b.pixels[i]);
  return ::testing::AssertionSuccess();
}

TEST(RenderEquality, SpritesOverSizesScalesColoursAndTimes) {
  const SpriteKind kinds[] = {SpriteKind::None, SpriteKind::Arrow, SpriteKind::Halo, SpriteKind::Dot};
  const float sizes[] = {1.0f, 1.7f, 2.5f, 4.0f, 5.3f, 8.0f};
  const float scales[] = {1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.25f};
  const uint32_t colors[] = {pack_color(255, 255, 255), pack_color(0, 0, 0), pack_color(255, 0, 0),
                             pack_color(0, 0, 139), pack_color(140, 141, 139), pack_color(30, 200, 90)};
  const std::optional<float> times[] = {std::nullopt, 0.0f, 0.05f, 0.3f, 0.62f, 0.97f, 1.2f, 1.3f};
  // n counts every render, 0 to 287 (4 kinds × 6 sizes × 6 scales × 2).
  size_t n = 0;
  // fast is reused across all renders, so render_sprite must resize and clear it each time, while
  // the plain renderer builds a fresh canvas.
  Canvas fast;
  for (SpriteKind kind : kinds)
    for (float size : sizes)
      for (float scale : scales) {
        // Two colours and two times per shape, rotating through the lists.
        for (int k = 0; k < 2; ++k, ++n) {
          // Colours cycle every six renders, and the time index (3n + k) mod 8 differs between the
          // two renders of one shape. For example, n = 5 (so k = 1) picks times[0], with no rings.
          const uint32_t color = colors[n % std::size(colors)];
          const std::optional<float> t = times[(n * 3 + k) % std::size(times)];
          render_sprite(kind, size, color, scale, t, fast);
          const Canvas plain = reference::render(kind, size, color, scale, t);
          // The first mismatch stops the test and prints the parameters that produced it; an
          // absent time prints as -1.
          ASSERT_TRUE(same_pixels(fast, plain)) << "kind " << int(kind) << " size " << size << " scale " << scale
                                                << " colour " << color << " t " << t.value_or(-1);
        }
      }
}

// The primitives alone, stacked on one canvas, with centres off the pixel grid,
// thin and wide rings, shapes clipped by the canvas edges and lying outside it.
TEST(RenderEquality, PrimitivesAtRandomPlaces) {
  // A fixed seed gives the same shapes on every run, so a failure repeats.
  std::mt19937 rng(7);
  // Positions reach past the canvas on every side (its hotspot is at 40, 35 in 97 by 83), so
  // shapes get clipped or fall wholly outside. Widths under 1 reach the thin-ring branch of the
  // coverage.
  std::uniform_real_distribution<float> pos(-70.0f, 70.0f), radius(0.0f, 90.0f), width(0.05f, 30.0f),
      alpha(0.0f, 1.0f);
  for (int round = 0; round < 60; ++round) {
    Canvas fast = blank(97, 83, 40, 35);
    // Both canvases start from the same copy. Six shapes are stacked on them, so blending over
    // already painted pixels is compared too.
    Canvas plain = fast;
    for (int i = 0; i < 6; ++i) {
      const float cx = pos(rng), cy = pos(rng), r = radius(rng), w = width(rng), a = alpha(rng);
      // Only the low 24 bits carry colour.
      const uint32_t color = rng() & 0xFFFFFF;
      if (rng() % 2) {
        fill_disc(fast, cx, cy, r, color, a);
        reference::fill_disc(plain, cx, cy, r, color, a);
      } else {
        stroke_ring(fast, cx, cy, r, w, color, a);
        reference::stroke_ring(plain, cx, cy, r, w, color, a);
      }
    }
    ASSERT_TRUE(same_pixels(fast, plain)) << "round " << round;
  }
}

TEST(RenderEquality, PolygonsAtRandomPlaces) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> pos(-60.0f, 60.0f), width(0.2f, 12.0f);
  for (int round = 0; round < 80; ++round) {
    std::array<Vec2, 6> poly;
    // The reference takes its own point type, so the same vertices are copied into it.
    std::array<reference::P, 6> same;
    for (size_t i = 0; i < poly.size(); ++i) {
      poly[i] = {pos(rng), pos(rng)};
      same[i] = {poly[i].x, poly[i].y};
    }
    if (round % 5 == 0) poly[2] = poly[1], same[2] = same[1];  // a zero-length edge
    const float t = width(rng);
    Canvas fast = blank(90, 70, 45, 30);
    Canvas plain = fast;
    draw_outlined_polygon(fast, poly, t, pack_color(200, 30, 40), pack_color(11, 12, 15));
    reference::outlined_polygon(plain, same, t, pack_color(200, 30, 40), pack_color(11, 12, 15));
    ASSERT_TRUE(same_pixels(fast, plain)) << "round " << round;
  }
}

}  // namespace
}  // namespace korvel
