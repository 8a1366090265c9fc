#pragma once
// The arithmetic between the desktop layout, the overlay's own pixels and each output
// surface's buffer. Scales are in 120ths, the unit of Wayland's fractional scale (an
// integer scale n is n * 120). Overlay pixels are layout pixels at the scale of the
// output under the pointer, so the sprite is drawn at that output's own scale.
#include <cstdint>

#include "base/linux/wayland_connection.h"
#include "pointer/overlay.h"

namespace korvel {

constexpr uint32_t kScaleUnit = 120;

// A logical length at `scale`, rounded to the nearest pixel (halves away from zero), as
// fractional scaling asks a surface's buffer to be.
int32_t scaled_length(int32_t logical, uint32_t scale);

// A layout point in overlay pixels.
ScreenPoint layout_to_overlay(ScreenPoint layout, uint32_t overlay_scale);

// An overlay point in the buffer of the surface that covers the output at `box`,
// drawn at `surface_scale`.
ScreenPoint overlay_to_buffer(ScreenPoint overlay, uint32_t overlay_scale, const LayoutBox& box,
                              uint32_t surface_scale);
// An overlay length (the dim layer's hole) in such a buffer.
int32_t overlay_length_to_buffer(int32_t length, uint32_t overlay_scale, uint32_t surface_scale);

}  // namespace korvel
