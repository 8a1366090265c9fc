// The big pointer: every style at every whole size and common DPI, frames of
// the find rings, and one contact sheet of them all on a checkered ground.
#include <array>
#include <cmath>
#include <string>

#include "image_registry.h"
#include "pointer/sprite.h"

namespace korvel::png_tool {
namespace {

// Scales from 100 % to 200 % in steps of 25 %. Each is divided by 96 to give the render scale.
constexpr std::array<uint32_t, 5> kDpis{96, 120, 144, 168, 192};
// Times in seconds into the find animation. The names turn them into milliseconds, so 0.3 becomes
// 300ms.
constexpr std::array<float, 6> kFindTimes{0.1f, 0.3f, 0.5f, 0.7f, 0.9f, 1.2f};

struct Style {
  const char* name;
  SpriteKind kind;
  uint32_t color;
};
// Each style's name goes into the file names, and its order sets the row it takes on the contact
// sheet.
constexpr std::array<Style, 3> kStyles{{{"arrow", SpriteKind::Arrow, pack_color(255, 255, 255)},
                                        {"halo", SpriteKind::Halo, pack_color(255, 200, 0)},
                                        {"dot", SpriteKind::Dot, pack_color(255, 0, 0)}}};

// Renders into a fresh canvas, which keeps the sprite's premultiplied BGRA pixels, its size and
// its hotspot origin.
Canvas draw(SpriteKind kind, float size, uint32_t color, float scale, std::optional<float> find) {
  Canvas c;
  render_sprite(kind, size, color, scale, find, c);
  return c;
}

// Converts to straight RGBA, the form Image holds for the PNG writer.
Image image_of(std::string name, const Canvas& c) {
  return {std::move(name), c.width, c.height, rgba_from_premultiplied_bgra(c.pixels)};
}

std::string dpi_text(uint32_t dpi) { return std::to_string(dpi) + "dpi"; }

// Rows: the three styles at sizes 1, 2, 4 and 8, then the find rings over time.
Image contact_sheet() {
  // Four 360-pixel cells across and four down give a 1440 by 1440 sheet.
  constexpr uint32_t cell = 360, columns = 4, rows = 4;
  Image sheet{"pointer-sheet", cell * columns, cell * rows, {}};
  sheet.rgba.resize(size_t(sheet.width) * sheet.height * 4);
  for (uint32_t y = 0; y < sheet.height; ++y)
    for (uint32_t x = 0; x < sheet.width; ++x) {
      // 24-pixel checks in two greys keep the sprites' transparent parts visible.
      const uint8_t g = ((x / 24 + y / 24) % 2) ? 70 : 150;
      uint8_t* p = &sheet.rgba[(size_t(y) * sheet.width + x) * 4];
      p[0] = p[1] = p[2] = g, p[3] = 255;
    }
  auto place = [&](const Canvas& c, uint32_t column, uint32_t row) {
    // The hotspot at the cell's centre, or near its top left for the Arrow.
    const bool arrow = c.origin_x < int32_t(c.width) / 4;
    const int32_t hx = int32_t(column * cell) + (arrow ? int32_t(cell) / 3 : int32_t(cell) / 2);
    const int32_t hy = int32_t(row * cell) + (arrow ? int32_t(cell) / 4 : int32_t(cell) / 2);
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t x = 0; x < c.width; ++x) {
        // The canvas origin lands on the hotspot, and pixels outside the cell are dropped, so a
        // large sprite cannot spill into its neighbours.
        const int32_t sx = hx - c.origin_x + int32_t(x), sy = hy - c.origin_y + int32_t(y);
        if (sx < int32_t(column * cell) || sx >= int32_t((column + 1) * cell) || sy < int32_t(row * cell) ||
            sy >= int32_t((row + 1) * cell))
          continue;
        const uint8_t* s = &c.pixels[(size_t(y) * c.width + x) * 4];
        uint8_t* d = &sheet.rgba[(size_t(sy) * sheet.width + size_t(sx)) * 4];
        const unsigned keep = 255 - s[3];  // premultiplied source over the ground
        // The source is BGRA and the sheet RGBA, so s[2] goes to red. At alpha 255 the ground is
        // replaced entirely.
        d[0] = uint8_t(s[2] + (d[0] * keep + 127) / 255);
        d[1] = uint8_t(s[1] + (d[1] * keep + 127) / 255);
        d[2] = uint8_t(s[0] + (d[2] * keep + 127) / 255);
      }
  };
  const std::array<float, columns> sizes{1, 2, 4, 8};
  for (uint32_t r = 0; r < kStyles.size(); ++r)
    for (uint32_t col = 0; col < columns; ++col)
      place(draw(kStyles[r].kind, sizes[col], kStyles[r].color, 1.0f, std::nullopt), col, r);
  const std::array<float, columns> times{0.15f, 0.4f, 0.7f, 1.0f};
  for (uint32_t col = 0; col < columns; ++col)
    place(draw(SpriteKind::None, 4, pack_color(0, 160, 255), 1.0f, times[col]), col, 3);
  return sheet;
}

std::vector<Image> pointer_images() {
  std::vector<Image> out;
  // 3 styles × 8 sizes × 5 DPIs give 120 images, then 5 × 6 = 30 find frames and the sheet follow,
  // 151 in all.
  for (const Style& style : kStyles)
    for (int size = 1; size <= 8; ++size)
      for (uint32_t dpi : kDpis) {
        const float scale = float(dpi) / 96.0f;
        out.push_back(image_of("pointer-" + std::string(style.name) + "-size" + std::to_string(size) + "-" +
                                   dpi_text(dpi),
                               draw(style.kind, float(size), style.color, scale, std::nullopt)));
      }
  for (uint32_t dpi : kDpis)
    for (float t : kFindTimes) {
      // lround keeps float error from turning 0.3 into 299.
      const int ms = int(std::lround(t * 1000));
      out.push_back(image_of("pointer-find-" + std::to_string(ms) + "ms-" + dpi_text(dpi),
                             draw(SpriteKind::None, 4, pack_color(255, 255, 255), float(dpi) / 96.0f, t)));
    }
  out.push_back(contact_sheet());
  return out;
}

const bool added = add_image_group("pointer", pointer_images);

}  // namespace
}  // namespace korvel::png_tool
