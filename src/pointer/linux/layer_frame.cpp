#include "pointer/linux/layer_frame.h"

#include <algorithm>
#include <cstring>

#include "pointer/linux/x11_facts.h"

namespace korvel {

void compose_frame(std::span<uint8_t> out, uint32_t width, uint32_t height, ScreenPoint origin,
                   const std::optional<FrameDim>& dim, const std::optional<FrameSprite>& sprite) {
  if (out.size() < size_t(width) * height * 4) return;
  const size_t stride = size_t(width) * 4;
  if (!dim || dim->alpha == 0) {
    std::memset(out.data(), 0, stride * height);
  } else {
    // Premultiplied black at the dim alpha, then the hole cleared row by row.
    for (size_t i = 0; i < stride * height; i += 4) {
      out[i] = out[i + 1] = out[i + 2] = 0;
      out[i + 3] = dim->alpha;
    }
    for (const ScreenRect& r : disc_rows(dim->centre, dim->radius)) {
      const int64_t row = int64_t(r.y) - origin.y;
      if (row < 0 || row >= height) continue;
      const int64_t left = std::max<int64_t>(int64_t(r.x) - origin.x, 0);
      const int64_t right = std::min<int64_t>(int64_t(r.x) + r.width - origin.x, width);
      if (right > left) std::memset(&out[size_t(row) * stride + size_t(left) * 4], 0, size_t(right - left) * 4);
    }
  }
  if (!sprite || sprite->bgra.size() < size_t(sprite->width) * sprite->height * 4) return;
  // Source over: out = sprite + out * (1 - sprite alpha), on premultiplied channels.
  const int64_t x0 = std::max<int64_t>(int64_t(sprite->position.x) - origin.x, 0);
  const int64_t y0 = std::max<int64_t>(int64_t(sprite->position.y) - origin.y, 0);
  const int64_t x1 = std::min<int64_t>(int64_t(sprite->position.x) + sprite->width - origin.x, width);
  const int64_t y1 = std::min<int64_t>(int64_t(sprite->position.y) + sprite->height - origin.y, height);
  for (int64_t y = y0; y < y1; ++y) {
    const size_t source_row = size_t(y + origin.y - sprite->position.y) * sprite->width;
    for (int64_t x = x0; x < x1; ++x) {
      const uint8_t* s = &sprite->bgra[(source_row + size_t(x + origin.x - sprite->position.x)) * 4];
      uint8_t* d = &out[size_t(y) * stride + size_t(x) * 4];
      // Most of a sprite with the rings is clear, and much of the rest opaque: both
      // give what the blend gives, without it.
      if ((s[0] | s[1] | s[2] | s[3]) == 0) continue;
      if (s[3] == 255) {
        std::memcpy(d, s, 4);
        continue;
      }
      const auto keep = uint8_t(255 - s[3]);
      for (int c = 0; c < 4; ++c) d[c] = uint8_t(s[c] + scale_channel(d[c], keep));
    }
  }
}

}  // namespace korvel
