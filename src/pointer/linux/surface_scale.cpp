/*
 * Converts points and lengths between layout, overlay and buffer pixels, with scales in 120ths, in
 * 64-bit integers with a single rounding per result; both overlay-to-buffer conversions go through
 * to_buffer.
 */
#include "pointer/linux/surface_scale.h"

namespace korvel {
namespace {

// n / d rounded to the nearest integer, halves away from zero; d > 0.
int64_t divide_rounded(int64_t n, int64_t d) { return n >= 0 ? (2 * n + d) / (2 * d) : -((-2 * n + d) / (2 * d)); }

// Example: overlay 300 at scale 240, origin 100, surface scale 180 gives n = 12000 * 180 =
// 2160000, divided by 28800: 75, that is 150 layout pixels minus 100, times 1.5.
int32_t to_buffer(int32_t overlay, uint32_t overlay_scale, int32_t origin, uint32_t surface_scale) {
  // (overlay / overlay_scale - origin) * surface_scale, in whole numbers until the one rounding.
  const int64_t n = (int64_t(overlay) * kScaleUnit - int64_t(origin) * overlay_scale) * surface_scale;
  return int32_t(divide_rounded(n, int64_t(overlay_scale) * kScaleUnit));
}

}  // namespace

int32_t scaled_length(int32_t logical, uint32_t scale) {
  return int32_t(divide_rounded(int64_t(logical) * scale, kScaleUnit));
}

ScreenPoint layout_to_overlay(ScreenPoint layout, uint32_t overlay_scale) {
  return {scaled_length(layout.x, overlay_scale), scaled_length(layout.y, overlay_scale)};
}

ScreenPoint overlay_to_buffer(ScreenPoint overlay, uint32_t overlay_scale, const LayoutBox& box,
                              uint32_t surface_scale) {
  // A zero overlay scale would divide by zero, so it yields 0,0.
  if (overlay_scale == 0) return {};
  return {to_buffer(overlay.x, overlay_scale, box.x, surface_scale),
          to_buffer(overlay.y, overlay_scale, box.y, surface_scale)};
}

int32_t overlay_length_to_buffer(int32_t length, uint32_t overlay_scale, uint32_t surface_scale) {
  return overlay_scale == 0 ? 0 : to_buffer(length, overlay_scale, 0, surface_scale);
}

}  // namespace korvel
