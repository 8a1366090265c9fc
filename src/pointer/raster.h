#pragma once
// Anti-aliased primitives on a Canvas. Each visits only the pixels whose
// coverage can be above zero, and computes those exactly as a plain per-pixel
// loop over the whole box would.
#include <cstdint>
#include <span>

#include "pointer/canvas.h"

namespace korvel {

struct Vec2 {
  float x = 0;
  float y = 0;
};

// Shapes are placed in shape coordinates: pixel (c, r) has its centre at
// (c + 0.5 - origin_x, r + 0.5 - origin_y).
void fill_disc(Canvas& canvas, float cx, float cy, float radius, uint32_t color, float alpha);
void stroke_ring(Canvas& canvas, float cx, float cy, float radius, float width, uint32_t color, float alpha);

// Closed polygon: edges from vertex i-1 to i, then from the last to the first.
float polygon_distance(std::span<const Vec2> polygon, Vec2 p);
bool inside_polygon(std::span<const Vec2> polygon, Vec2 p);

// Fills the polygon in `fill`, then strokes its edge `outline_width` wide in
// `outline`, over the polygon's box widened by half the outline plus a pixel.
void draw_outlined_polygon(Canvas& canvas, std::span<const Vec2> polygon, float outline_width, uint32_t fill,
                           uint32_t outline);

}  // namespace korvel
