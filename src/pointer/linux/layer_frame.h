#pragma once
// One output's frame for an overlay drawn as a full-output surface: the dim layer
// with its hole, and the sprite above it, in premultiplied B G R A pixels. A buffer
// that held an earlier frame is redrawn only where the two frames can differ.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pointer/overlay.h"

namespace korvel {

struct FrameSprite {
  std::span<const uint8_t> bgra;  // already at the sprite's opacity
  uint32_t width = 0;
  uint32_t height = 0;
  ScreenPoint position;
};

struct FrameDim {
  uint8_t alpha = 0;
  ScreenPoint centre;
  int32_t radius = 0;
};

// What a frame holds: a plain ground (clear, or black at the dim's alpha) but for
// the boxes of the hole and the sprite, in the frame's own pixels.
struct FrameContent {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t ground_alpha = 0;
  std::vector<ScreenRect> areas;
};

// What the frame of `dim` and `sprite` holds, in a frame whose top-left pixel is `origin`
// in overlay pixels.
FrameContent frame_content(uint32_t width, uint32_t height, ScreenPoint origin, const std::optional<FrameDim>& dim,
                           const std::optional<FrameSprite>& sprite);

// The whole frame into `out`, width * height * 4 bytes whose top-left pixel is
// `origin` in overlay pixels.
void compose_frame(std::span<uint8_t> out, uint32_t width, uint32_t height, ScreenPoint origin,
                   const std::optional<FrameDim>& dim, const std::optional<FrameSprite>& sprite);

// Where a frame can differ from what a buffer holds (none: unknown), as disjoint
// rectangles inside the frame: on the same ground the union of both frames' boxes,
// else the whole frame.
std::vector<ScreenRect> changed_areas(const std::optional<FrameContent>& held, const FrameContent& now);

// Brings `out`, which holds `held`, to the frame as compose_frame draws it, drawing
// only the changed areas; returns what it holds then.
FrameContent redraw_frame(std::span<uint8_t> out, const std::optional<FrameContent>& held, uint32_t width,
                          uint32_t height, ScreenPoint origin, const std::optional<FrameDim>& dim,
                          const std::optional<FrameSprite>& sprite);

}  // namespace korvel
