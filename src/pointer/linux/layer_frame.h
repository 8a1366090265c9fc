#pragma once
// One output's whole frame for an overlay drawn as a full-output surface: the dim
// layer with its hole, and the sprite above it, in premultiplied B G R A pixels.
#include <cstdint>
#include <optional>
#include <span>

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

// `out` is width * height * 4 bytes whose top-left pixel is `origin` in overlay pixels.
void compose_frame(std::span<uint8_t> out, uint32_t width, uint32_t height, ScreenPoint origin,
                   const std::optional<FrameDim>& dim, const std::optional<FrameSprite>& sprite);

}  // namespace korvel
