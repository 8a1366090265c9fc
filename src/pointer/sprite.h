#pragma once
// What the big pointer looks like: the sprites of the styles, the find rings,
// the fade and the Spot layer's hole. Geometry is in physical pixels around the
// pointer's tip; G is the DPI scale and F = G * size.
#include <cstdint>
#include <optional>

#include "pointer/canvas.h"
#include "pointer/pointer_shared.h"

namespace korvel {

enum class SpriteKind : uint8_t { None, Arrow, Halo, Dot };

// The find animation runs while the seconds since the request are below this.
constexpr double kFindSeconds = 1.4;

constexpr uint32_t pack_color(const Rgb& rgb) { return pack_color(rgb[0], rgb[1], rgb[2]); }

float color_luma(uint32_t color);
// Near-black around light colours, white around dark ones (luma 0.55 counts as dark).
uint32_t outline_color(uint32_t color);

struct CanvasLayout {
  uint32_t width = 1;
  uint32_t height = 1;
  int32_t origin_x = 0;
  int32_t origin_y = 0;
};
CanvasLayout canvas_layout(SpriteKind kind, float size, float scale, bool finding);

// Draws into `out`, reusing its storage. `find_seconds` is the time since the
// find request while the animation runs, else none.
void render_sprite(SpriteKind kind, float size, uint32_t color, float scale, std::optional<float> find_seconds,
                   Canvas& out);

// Opacity after `still_seconds` without movement or find request (with fade on).
float pointer_opacity(float still_seconds);

int32_t spot_hole_radius(float size, float scale);
uint8_t spot_alpha(float opacity);

}  // namespace korvel
