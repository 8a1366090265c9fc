/*
 * Draws the pointer sprites the slow way, as the oracle for the fast renderer. Each primitive
 * computes a coverage at every pixel centre in its clipped box and blends its colour toward the
 * pixel by that fraction. render sizes a canvas around the sprite's extent plus a two-pixel margin
 * and puts the hotspot at the origin. It then layers discs, rings and polygons through blend, and
 * since later layers mix over earlier ones, their order decides the bytes.
 */
#pragma once
// The plain form of the pointer's rendering: every primitive visits every pixel
// of its box. The fast renderer must match it byte for byte; it is kept here
// for the equality tests and the benchmark.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "pointer/canvas.h"
#include "pointer/sprite.h"

namespace korvel::reference {

struct P {
  float x, y;
};

// A linear mix, rounded and clamped: old 0, target 255 and f 0.5 give 127.5, which rounds to 128.
inline uint8_t mix(uint8_t old, float target, float f) {
  return uint8_t(std::clamp(std::round(float(old) * (1.0f - f) + target * f), 0.0f, 255.0f));
}

// Coverage at or below 0 leaves the pixel alone, and coverage above 1 counts as 1. Colour bits
// 16–23 go to byte 0 and bits 0–7 to byte 2, and alpha moves toward 255.
inline void blend(Canvas& c, int32_t col, int32_t row, uint32_t color, float coverage) {
  if (coverage <= 0.0f) return;
  const float f = std::min(coverage, 1.0f);
  uint8_t* p = &c.pixels[(size_t(row) * c.width + size_t(col)) * 4];
  p[0] = mix(p[0], float((color >> 16) & 0xFF), f);
  p[1] = mix(p[1], float((color >> 8) & 0xFF), f);
  p[2] = mix(p[2], float(color & 0xFF), f);
  p[3] = mix(p[3], 255.0f, f);
}

inline int32_t clip(float v, uint32_t limit) {
  return int32_t(std::clamp<int64_t>(saturate_to_int(v), 0, int64_t(limit)));
}

template <class Coverage>
void for_box(Canvas& c, float cx, float cy, float half, uint32_t color, Coverage coverage) {
  // The box reaches half either side of the centre, is widened to whole pixels and is shifted by
  // the origin into columns and rows. c1 and r1 are exclusive, so a box wholly off the canvas
  // gives an empty range.
  const int32_t c0 = clip(std::floor(cx - half + float(c.origin_x)), c.width);
  const int32_t c1 = clip(std::ceil(cx + half + float(c.origin_x)), c.width);
  const int32_t r0 = clip(std::floor(cy - half + float(c.origin_y)), c.height);
  const int32_t r1 = clip(std::ceil(cy + half + float(c.origin_y)), c.height);
  for (int32_t r = r0; r < r1; ++r) {
    for (int32_t col = c0; col < c1; ++col) {
      const float px = float(col) + 0.5f - float(c.origin_x);
      const float py = float(r) + 0.5f - float(c.origin_y);
      blend(c, col, r, color, coverage(hypotf(px - cx, py - cy)));
    }
  }
}

// Coverage falls from 1 at distance rho - 0.5 to 0 at rho + 0.5, times a; for example, rho 3 and d
// 3.2 give 0.3. The box's extra pixel holds the whole ramp.
inline void fill_disc(Canvas& c, float cx, float cy, float rho, uint32_t color, float a) {
  for_box(c, cx, cy, rho + 1.0f, color, [&](float d) { return std::clamp(rho - d + 0.5f, 0.0f, 1.0f) * a; });
}

// A ring at least 1 wide is full within w/2 of rho and fades over the next half pixel. A thinner
// ring is treated as 1 wide and scaled by w, so w 0.25 on its centre line gives 0.25.
inline void stroke_ring(Canvas& c, float cx, float cy, float rho, float w, uint32_t color, float a) {
  for_box(c, cx, cy, 0.5f * w + rho + 1.0f, color, [&](float d) {
    return std::clamp(std::min(std::max(w, 1.0f) * 0.5f + 0.5f - std::fabs(d - rho), 1.0f) * std::min(w, 1.0f),
                      0.0f, 1.0f) *
           a;
  });
}

template <size_t N>
float polygon_distance(const std::array<P, N>& poly, P p) {
  float best = std::numeric_limits<float>::infinity();
  for (size_t i = 1; i <= N; ++i) {
    const P a = poly[i - 1], b = poly[i % N];
    float s = ((p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y)) /
              std::max((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y), 0.000001f);
    s = std::clamp(s, 0.0f, 1.0f);
    best = std::min(best, hypotf(p.x - (a.x + s * (b.x - a.x)), p.y - (a.y + s * (b.y - a.y))));
  }
  return best;
}

// Even-odd test with a ray to the right. An edge counts only when p.y falls between its ends,
// which also skips horizontal edges, so the division never meets b.y == a.y.
template <size_t N>
bool inside(const std::array<P, N>& poly, P p) {
  bool in = false;
  for (size_t i = 1; i <= N; ++i) {
    const P a = poly[i - 1], b = poly[i % N];
    if ((p.y < a.y) != (p.y < b.y) && (p.y - a.y) * (b.x - a.x) / (b.y - a.y) + a.x > p.x) in = !in;
  }
  return in;
}

inline uint32_t outline_of(uint32_t color) {
  const float luma = (0.3f * float(color & 0xFF) + 0.59f * float((color >> 8) & 0xFF) +
                      0.11f * float((color >> 16) & 0xFF)) /
                     255.0f;
  // Luma above 0.55 gets the near-black outline; 0.55 or below gets white.
  return luma > 0.55f ? pack_color(11, 12, 15) : pack_color(255, 255, 255);
}

template <size_t N>
void outlined_polygon(Canvas& c, const std::array<P, N>& poly, float t, uint32_t color, uint32_t outline) {
  const float s = t * 0.5f + 1.0f;
  float x0 = poly[0].x, x1 = poly[0].x, y0 = poly[0].y, y1 = poly[0].y;
  for (const P& v : poly) x0 = std::min(x0, v.x), x1 = std::max(x1, v.x), y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
  const int32_t c0 = clip(std::floor(x0 - s + float(c.origin_x)), c.width);
  const int32_t c1 = clip(std::ceil(x1 + s + float(c.origin_x)), c.width);
  const int32_t r0 = clip(std::floor(y0 - s + float(c.origin_y)), c.height);
  const int32_t r1 = clip(std::ceil(y1 + s + float(c.origin_y)), c.height);
  auto centre = [&](int32_t col, int32_t r) {
    return P{float(col) + 0.5f - float(c.origin_x), float(r) + 0.5f - float(c.origin_y)};
  };
  for (int32_t r = r0; r < r1; ++r)
    for (int32_t col = c0; col < c1; ++col) {
      const P p = centre(col, r);
      const float d = polygon_distance(poly, p);
      // The signed distance is negative inside, so the fill is full half a pixel inside the edge
      // and gone half a pixel outside.
      const float sd = inside(poly, p) ? -d : d;
      blend(c, col, r, color, std::clamp(0.5f - sd, 0.0f, 1.0f));
    }
  // The outline, a band t wide centred on the edges, is blended over the finished fill in a second
  // pass.
  for (int32_t r = r0; r < r1; ++r)
    for (int32_t col = c0; col < c1; ++col)
      blend(c, col, r, outline, std::clamp(t * 0.5f + 0.5f - polygon_distance(poly, centre(col, r)), 0.0f, 1.0f));
}

// The arrow's unit vertices are scaled by g·size, with the tip at the hotspot. The outline is
// size/2 wide, but never under 1.5, and then scaled by g.
inline void arrow(Canvas& c, float size, float g, uint32_t color) {
  const float f = g * size;
  const std::array<P, 7> units{{{0, 0}, {0, 17.2f}, {4.1f, 13.4f}, {6.9f, 20}, {9.6f, 18.9f}, {6.9f, 12.4f},
                                {12.4f, 12.4f}}};
  std::array<P, 7> poly;
  for (size_t i = 0; i < 7; ++i) poly[i] = {units[i].x * f, units[i].y * f};
  outlined_polygon(c, poly, std::max(size * 0.5f, 1.5f) * g, color, outline_of(color));
}

inline Canvas render(SpriteKind kind, float size, uint32_t color, float g, std::optional<float> find) {
  const float f = g * size;
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  const float t = std::max(size * 0.5f, 1.5f) * g;
  const float w = std::max(size * 1.54f, 2.0f) * g;
  const float rh = 2.0f * g + 0.5f * w + 11.0f * f;
  const float dd = 4.2f * f * 1.9f + 1.0f;
  if (kind == SpriteKind::Arrow) xmin = -t, xmax = 12.4f * f + t, ymin = -t, ymax = 20.0f * f + t;
  if (kind == SpriteKind::Halo) {
    xmin = std::min(4.0f * g - rh, 0.0f), xmax = std::max(4.0f * g + rh, 0.0f);
    ymin = std::min(7.0f * g - rh, 0.0f), ymax = std::max(7.0f * g + rh, 0.0f);
  }
  if (kind == SpriteKind::Dot) xmin = -dd, xmax = dd, ymin = -dd, ymax = dd;
  if (find) {
    // The rings fit within ±174g. For example, g 1 gives bounds ±176 with the margin: a canvas 352
    // wide with origin 176.
    xmin = std::min(xmin, -174.0f * g), xmax = std::max(xmax, 174.0f * g);
    ymin = std::min(ymin, -174.0f * g), ymax = std::max(ymax, 174.0f * g);
  }
  const int64_t x0 = saturate_to_int(std::floor(xmin - 2.0f)), x1 = saturate_to_int(std::ceil(xmax + 2.0f));
  const int64_t y0 = saturate_to_int(std::floor(ymin - 2.0f)), y1 = saturate_to_int(std::ceil(ymax + 2.0f));
  Canvas c;
  c.width = uint32_t(std::max<int64_t>(x1 - x0, 1));
  c.height = uint32_t(std::max<int64_t>(y1 - y0, 1));
  // The origin is minus the box's top-left corner, so hotspot point 0, 0 lands at column -x0 and
  // row -y0.
  c.origin_x = int32_t(-x0);
  c.origin_y = int32_t(-y0);
  c.pixels.assign(size_t(c.width) * c.height * 4, 0);
  const uint32_t outline = outline_of(color);
  if (kind == SpriteKind::Arrow) arrow(c, size, g, color);
  if (kind == SpriteKind::Halo) {
    // Halo: a 0.28 fill, the ring of width w on the same radius, then a half-alpha outline ring of
    // width g just outside it.
    reference::fill_disc(c, 4.0f * g, 7.0f * g, 11.0f * f, color, 0.28f);
    reference::stroke_ring(c, 4.0f * g, 7.0f * g, 11.0f * f, w, color, 1.0f);
    reference::stroke_ring(c, 4.0f * g, 7.0f * g, 11.0f * f + 0.5f * w + 0.5f * g, g, outline, 0.5f);
  }
  if (kind == SpriteKind::Dot) {
    const float r = 4.2f * f;
    reference::fill_disc(c, 0, 0, 1.9f * r, color, 0.18f);
    reference::fill_disc(c, 0, 0, r, color, 1.0f);
    reference::stroke_ring(c, 0, 0, r, 1.5f * g, outline, 1.0f);
  }
  if (find) {
    for (float delay : {0.0f, 0.3f}) {
      // Two rings, the second starting 0.3 s after the first, each lasting 0.98 s, so after 1.28 s
      // neither is drawn.
      const float p = (*find - delay) / 0.98f;
      if (p < 0.0f || p >= 1.0f) continue;
      const float m = 1.0f - p;
      // m fades the alpha linearly while the radius grows by 160g(1 - m²): fast at first, slowing
      // near the end.
      const float radius = 10.0f * g + 160.0f * g * (1.0f - m * m);
      reference::stroke_ring(c, 0, 0, radius, 3.0f * g, color, m);
      reference::stroke_ring(c, 0, 0, radius + 1.5f * g + 0.5f * g, g, outline, 0.5f * m);
    }
  }
  return c;
}

}  // namespace korvel::reference
