/*
 * Renders the big pointer sprites into a Canvas. canvas_layout sizes the canvas with a two-pixel
 * margin and places the shape origin (0,0) inside it: the arrow's tip, the dot's centre and the
 * find rings' centre. render_sprite applies that layout, clears the pixels, draws Arrow, Halo or
 * Dot, then the find rings when a find time is given. Lengths are scaled by g (the DPI scale)
 * alone or by f = g*size. The helpers at the end turn the still time and the size into opacity,
 * the spot hole radius and the dim alpha.
 */
#include "pointer/sprite.h"

#include <array>
#include <cmath>

#include "pointer/raster.h"

namespace korvel {
namespace {

constexpr uint32_t kDarkOutline = pack_color(11, 12, 15);
constexpr uint32_t kLightOutline = pack_color(255, 255, 255);

// The Arrow's outline in units of F; the first vertex is the tip.
constexpr std::array<Vec2, 7> kArrow{{{0, 0}, {0, 17.2f}, {4.1f, 13.4f}, {6.9f, 20}, {9.6f, 18.9f}, {6.9f, 12.4f},
                                      {12.4f, 12.4f}}};

// Grows at half the size with a floor of 1.5, times g; size 4 gives 2g.
float arrow_outline_width(float size, float g) { return std::max(size * 0.5f, 1.5f) * g; }
// Size 4 gives 6.16g; a floor of 2g applies below size 1.3.
float halo_width(float size, float g) { return std::max(size * 1.54f, 2.0f) * g; }

void draw_arrow(Canvas& c, float size, float g, uint32_t color) {
  const float f = g * size;
  std::array<Vec2, kArrow.size()> poly;
  // Scaling by f keeps the tip at the origin.
  for (size_t i = 0; i < kArrow.size(); ++i) poly[i] = {kArrow[i].x * f, kArrow[i].y * f};
  draw_outlined_polygon(c, poly, arrow_outline_width(size, g), color, outline_color(color));
}

void draw_halo(Canvas& c, float size, float g, uint32_t color) {
  const float f = g * size;
  const float w = halo_width(size, g);
  // The halo's centre is offset by (4g, 7g), which does not grow with size.
  const float cx = 4.0f * g, cy = 7.0f * g;
  fill_disc(c, cx, cy, 11.0f * f, color, 0.28f);
  stroke_ring(c, cx, cy, 11.0f * f, w, color, 1.0f);
  // A thin contrast ring sits just outside the main ring's outer edge (radius + w/2), pushed out
  // by half its own g-wide stroke.
  stroke_ring(c, cx, cy, 11.0f * f + 0.5f * w + 0.5f * g, g, outline_color(color), 0.5f);
}

void draw_dot(Canvas& c, float size, float g, uint32_t color) {
  const float r = 4.2f * (g * size);
  // A faint glow disc at 1.9 times the radius lies under the solid disc.
  fill_disc(c, 0, 0, 1.9f * r, color, 0.18f);
  fill_disc(c, 0, 0, r, color, 1.0f);
  stroke_ring(c, 0, 0, r, 1.5f * g, outline_color(color), 1.0f);
}

void draw_find_rings(Canvas& c, float g, uint32_t color, float t) {
  for (float delay : {0.0f, 0.3f}) {
    // The second ring starts 0.3 s after the first, and each lasts 0.98 s. At t = 0.5 the first is
    // at p ≈ 0.51 and the second at p ≈ 0.20.
    const float p = (t - delay) / 0.98f;
    if (!(p >= 0.0f && p < 1.0f)) continue;
    const float m = 1.0f - p;
    // The radius eases out from 10g toward 170g while the alpha m falls linearly. At p = 0.5, m =
    // 0.5, so the radius is 130g and the alpha 0.5.
    const float radius = 10.0f * g + 160.0f * g * (1.0f - m * m);
    stroke_ring(c, 0, 0, radius, 3.0f * g, color, m);
    stroke_ring(c, 0, 0, radius + 1.5f * g + 0.5f * g, g, outline_color(color), 0.5f * m);
  }
}

}  // namespace

float color_luma(uint32_t color) {
  // Red is taken from the low byte and blue from bits 16 to 23.
  const float r = float(color & 0xFF), g = float((color >> 8) & 0xFF), b = float((color >> 16) & 0xFF);
  return (0.3f * r + 0.59f * g + 0.11f * b) / 255.0f;
}

// White (luma 1.0) gets the dark outline, and pure blue (luma 0.11) the white one.
uint32_t outline_color(uint32_t color) { return color_luma(color) > 0.55f ? kDarkOutline : kLightOutline; }

CanvasLayout canvas_layout(SpriteKind kind, float size, float scale, bool finding) {
  const float g = scale;
  const float f = g * size;
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  switch (kind) {
    case SpriteKind::None: break;
    case SpriteKind::Arrow: {
      const float t = arrow_outline_width(size, g);
      xmin = -t, xmax = 12.4f * f + t, ymin = -t, ymax = 20.0f * f + t;
      break;
    }
    case SpriteKind::Halo: {
      // rh passes the contrast ring's outer edge (11f + w/2 + g) by one more g. The min and max
      // with 0 keep the origin inside the box.
      const float rh = 2.0f * g + 0.5f * halo_width(size, g) + 11.0f * f;
      xmin = std::min(4.0f * g - rh, 0.0f), xmax = std::max(4.0f * g + rh, 0.0f);
      ymin = std::min(7.0f * g - rh, 0.0f), ymax = std::max(7.0f * g + rh, 0.0f);
      break;
    }
    case SpriteKind::Dot: {
      // The glow disc's radius, 1.9 × 4.2f, plus one pixel.
      const float d = 4.2f * f * 1.9f + 1.0f;
      xmin = -d, xmax = d, ymin = -d, ymax = d;
      break;
    }
  }
  if (finding) {
    // Covers the largest find ring, whose contrast ring reaches about 172.5g.
    const float reach = 174.0f * g;
    xmin = std::min(xmin, -reach), xmax = std::max(xmax, reach);
    ymin = std::min(ymin, -reach), ymax = std::max(ymax, reach);
  }
  // Example: Arrow, size 4, scale 1 gives t = 2 and x from -2 to 51.6. So x0 = -4 and x1 = 54, for
  // width 58 and origin_x 4.
  const int64_t x0 = floor_to_int(xmin - 2.0f), x1 = ceil_to_int(xmax + 2.0f);
  const int64_t y0 = floor_to_int(ymin - 2.0f), y1 = ceil_to_int(ymax + 2.0f);
  CanvasLayout layout;
  layout.width = uint32_t(std::max<int64_t>(x1 - x0, 1));
  layout.height = uint32_t(std::max<int64_t>(y1 - y0, 1));
  layout.origin_x = int32_t(std::clamp<int64_t>(-x0, INT32_MIN, INT32_MAX));
  layout.origin_y = int32_t(std::clamp<int64_t>(-y0, INT32_MIN, INT32_MAX));
  return layout;
}

void render_sprite(SpriteKind kind, float size, uint32_t color, float scale, std::optional<float> find_seconds,
                   Canvas& out) {
  const CanvasLayout layout = canvas_layout(kind, size, scale, find_seconds.has_value());
  out.width = layout.width;
  out.height = layout.height;
  out.origin_x = layout.origin_x;
  out.origin_y = layout.origin_y;
  // Every call resizes the buffer and zeroes it to transparent before the shapes blend onto it.
  out.pixels.assign(size_t(out.width) * out.height * 4, 0);
  switch (kind) {
    case SpriteKind::None: break;
    case SpriteKind::Arrow: draw_arrow(out, size, scale, color); break;
    case SpriteKind::Halo: draw_halo(out, size, scale, color); break;
    case SpriteKind::Dot: draw_dot(out, size, scale, color); break;
  }
  if (find_seconds) draw_find_rings(out, scale, color, *find_seconds);
}

float pointer_opacity(float still_seconds) {
  // Fully opaque until 3 s still, then a smoothstep to zero over 0.4 s; at 3.2 s, h = 0.5 and the
  // opacity is 0.5.
  const float h = std::clamp((still_seconds - 3.0f) / 0.4f, 0.0f, 1.0f);
  return 1.0f - h * h * (3.0f - 2.0f * h);
}

int32_t spot_hole_radius(float size, float scale) {
  // Size 4 at scale 1.5 gives (88 + 20) × 1.5 = 162.
  return saturate_to_int(std::round((22.0f * size + 20.0f) * scale));
}

uint8_t spot_alpha(float opacity) {
  // Full opacity gives round(114.75) = 115. NaN, zero or a negative value gives 0.
  const float a = std::round(opacity * 0.45f * 255.0f);
  if (!(a > 0.0f)) return 0;
  return uint8_t(std::min(a, 255.0f));
}

}  // namespace korvel
