/*
 * Draws one output's frame of the dim layer and the sprite into a B G R A buffer, and finds which
 * rectangles of a held buffer must be drawn again. frame_content sums a frame up as its ground
 * alpha plus the boxes of the hole square and the sprite. changed_areas compares that summary with
 * what the buffer last held and gives either the whole frame or the union of both frames' boxes,
 * split into bands. compose_areas then paints ground, hole and sprite only inside those
 * rectangles. redraw_frame chains the three, and its caller keeps the returned FrameContent to
 * pass as `held` next time.
 */
#include "pointer/linux/layer_frame.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "pointer/linux/x11_facts.h"

namespace korvel {
namespace {

// The overlap of two rectangles; width and height 0 when there is none.
ScreenRect overlap(const ScreenRect& a, const ScreenRect& b) {
  // The sums are taken in 64 bits so x + width can't overflow int32. Example: a at x 10 with width
  // 20, and b at x 25 with width 50, give x0 25 and x1 30, so the overlap is 5 wide.
  const int64_t x0 = std::max<int64_t>(a.x, b.x);
  const int64_t y0 = std::max<int64_t>(a.y, b.y);
  const int64_t x1 = std::min(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
  const int64_t y1 = std::min(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
  if (x1 <= x0 || y1 <= y0) return {};
  return {int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
}

// A sprite with fewer than width * height * 4 bytes counts as absent, so blend_sprite never reads
// past its pixels.
bool sprite_complete(const std::optional<FrameSprite>& sprite) {
  return sprite && sprite->bgra.size() >= size_t(sprite->width) * sprite->height * 4;
}

ScreenRect sprite_box(const FrameSprite& sprite, ScreenPoint origin) {
  // Moves the sprite's corner from overlay pixels into frame pixels by taking away the frame's
  // origin.
  return {sprite.position.x - origin.x, sprite.position.y - origin.y, int32_t(sprite.width), int32_t(sprite.height)};
}

// Source over inside `area` (frame pixels): out = sprite + out * (1 - sprite alpha),
// on premultiplied channels.
void blend_sprite(std::span<uint8_t> out, size_t stride, const FrameSprite& sprite, const ScreenRect& box,
                  const ScreenRect& area) {
  // Only pixels inside both the sprite's box and the area are touched; an empty overlap gives no
  // rows.
  const ScreenRect r = overlap(box, area);
  for (int32_t y = r.y; y < r.y + r.height; ++y) {
    // s starts at the sprite pixel under the overlap's first column on row y, counted from the
    // box's own corner.
    const uint8_t* s = &sprite.bgra[(size_t(y - box.y) * sprite.width + size_t(r.x - box.x)) * 4];
    uint8_t* d = &out[size_t(y) * stride + size_t(r.x) * 4];
    for (int32_t x = 0; x < r.width; ++x, s += 4, d += 4) {
      // Most of a sprite with the rings is clear, and much of the rest opaque: both
      // give what the blend gives, without it.
      if ((s[0] | s[1] | s[2] | s[3]) == 0) continue;
      if (s[3] == 255) {
        std::memcpy(d, s, 4);
        continue;
      }
      // keep is the share of the destination that shows through. At alpha 128, keep is 127, and
      // each destination channel is scaled by it through scale_channel before the sprite's
      // premultiplied channel is added.
      const auto keep = uint8_t(255 - s[3]);
      for (int c = 0; c < 4; ++c) d[c] = uint8_t(s[c] + scale_channel(d[c], keep));
    }
  }
}

// The frame inside the disjoint `areas` only (their parts outside it skipped).
void compose_areas(std::span<uint8_t> out, uint32_t width, uint32_t height, ScreenPoint origin,
                   const std::optional<FrameDim>& dim, const std::optional<FrameSprite>& sprite,
                   std::span<const ScreenRect> areas) {
  // A buffer too small for the frame is left as it is rather than written past.
  if (out.size() < size_t(width) * height * 4) return;
  const size_t stride = size_t(width) * 4;
  const ScreenRect whole{0, 0, int32_t(width), int32_t(height)};
  const uint8_t ground = dim ? dim->alpha : uint8_t(0);
  // The disc's rows are fetched once for all areas, and only when there is a ground to cut them
  // from, since on a clear ground the hole changes nothing.
  const std::vector<ScreenRect> hole = ground != 0 ? disc_rows(dim->centre, dim->radius) : std::vector<ScreenRect>{};
  for (const ScreenRect& given : areas) {
    const ScreenRect a = overlap(given, whole);
    const size_t bytes = size_t(a.width) * 4;
    for (int32_t y = a.y; y < a.y + a.height; ++y) {
      uint8_t* row = &out[size_t(y) * stride + size_t(a.x) * 4];
      if (ground == 0) {
        std::memset(row, 0, bytes);
        continue;
      }
      // Premultiplied black at the dim alpha.
      for (size_t i = 0; i < bytes; i += 4) {
        row[i] = row[i + 1] = row[i + 2] = 0;
        row[i + 3] = ground;
      }
    }
    for (const ScreenRect& h : hole) {
      // Hole rows are in overlay pixels; moving them by the origin and clipping them to this area
      // cuts the hole only where this area was just painted.
      const ScreenRect r = overlap({h.x - origin.x, h.y - origin.y, h.width, h.height}, a);
      if (r.width != 0) std::memset(&out[size_t(r.y) * stride + size_t(r.x) * 4], 0, size_t(r.width) * 4);
    }
    // The sprite is blended last, over the ground and the hole, and only inside this area.
    if (sprite_complete(sprite)) blend_sprite(out, stride, *sprite, sprite_box(*sprite, origin), a);
  }
}

}  // namespace

FrameContent frame_content(uint32_t width, uint32_t height, ScreenPoint origin, const std::optional<FrameDim>& dim,
                           const std::optional<FrameSprite>& sprite) {
  FrameContent content{width, height, dim ? dim->alpha : uint8_t(0), {}};
  // The hole's box is its bounding square. Example: centre (100, 100), radius 20 and origin (50,
  // 0) give x 30, y 80, 40 by 40. A radius of 0 adds no box.
  if (content.ground_alpha != 0 && dim->radius > 0) {
    content.areas.push_back({dim->centre.x - dim->radius - origin.x, dim->centre.y - dim->radius - origin.y,
                             2 * dim->radius, 2 * dim->radius});
  }
  if (sprite_complete(sprite)) content.areas.push_back(sprite_box(*sprite, origin));
  return content;
}

std::vector<ScreenRect> changed_areas(const std::optional<FrameContent>& held, const FrameContent& now) {
  const ScreenRect whole{0, 0, int32_t(now.width), int32_t(now.height)};
  // A frame with no pixels has nothing to redraw.
  if (whole.width == 0 || whole.height == 0) return {};
  // With nothing held, a new size or a new ground alpha, any pixel may differ, so the whole frame
  // is drawn.
  if (!held || held->width != now.width || held->height != now.height || held->ground_alpha != now.ground_alpha) {
    return {whole};
  }
  std::vector<ScreenRect> boxes;
  std::vector<int32_t> edges;
  // Boxes from both frames count: the old ones go back to ground, and the new ones are drawn.
  for (const auto* areas : {&held->areas, &now.areas}) {
    for (const ScreenRect& a : *areas) {
      const ScreenRect r = overlap(a, whole);
      if (r.width == 0) continue;
      boxes.push_back(r);
      edges.push_back(r.y);
      edges.push_back(r.y + r.height);
    }
  }
  std::sort(edges.begin(), edges.end());
  // The sorted, distinct top and bottom edges of all boxes cut the frame into horizontal bands.
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  // Between two neighbouring edges every box spans the whole band or none of it:
  // the band's spans, merged where they meet, are the union's rectangles there.
  std::vector<ScreenRect> rects;
  std::vector<std::pair<int32_t, int32_t>> spans;
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    spans.clear();
    for (const ScreenRect& b : boxes) {
      if (b.y <= edges[i] && b.y + b.height >= edges[i + 1]) spans.emplace_back(b.x, b.x + b.width);
    }
    std::sort(spans.begin(), spans.end());
    for (size_t j = 0; j < spans.size();) {
      auto [left, right] = spans[j];
      // Spans that overlap or touch are merged: (0,10) and (10,20) become (0,20), while (0,10) and
      // (12,20) stay as two rectangles.
      for (++j; j < spans.size() && spans[j].first <= right; ++j) right = std::max(right, spans[j].second);
      rects.push_back({left, edges[i], right - left, edges[i + 1] - edges[i]});
    }
  }
  return rects;
}

void compose_frame(std::span<uint8_t> out, uint32_t width, uint32_t height, ScreenPoint origin,
                   const std::optional<FrameDim>& dim, const std::optional<FrameSprite>& sprite) {
  const ScreenRect whole{0, 0, int32_t(width), int32_t(height)};
  // Drawing the whole frame is compose_areas with one area covering it.
  compose_areas(out, width, height, origin, dim, sprite, {&whole, 1});
}

FrameContent redraw_frame(std::span<uint8_t> out, const std::optional<FrameContent>& held, uint32_t width,
                          uint32_t height, ScreenPoint origin, const std::optional<FrameDim>& dim,
                          const std::optional<FrameSprite>& sprite) {
  FrameContent now = frame_content(width, height, origin, dim, sprite);
  // Pixels outside the changed areas keep what `held` says they already hold.
  compose_areas(out, width, height, origin, dim, sprite, changed_areas(held, now));
  return now;
}

}  // namespace korvel
