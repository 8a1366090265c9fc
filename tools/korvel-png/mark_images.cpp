// The tray's mark in its four colourings (waiting or connected, dark or light
// taskbar), drawn at 64 pixels on a square of the taskbar's colour.
#include <string>
#include <vector>

#include "image_registry.h"
#include "tray/mark.h"

namespace korvel::png_tool {
namespace {

constexpr uint32_t kTile = 80;
constexpr int kIcon = 64;

Image tile(bool connected, bool dark) {
  const uint8_t ground = dark ? 32 : 238;
  Image image{std::string("mark-") + (connected ? "connected" : "waiting") + (dark ? "-dark" : "-light"), kTile, kTile,
              {}};
  image.rgba.assign(size_t(kTile) * kTile * 4, 255);
  for (size_t i = 0; i < image.rgba.size(); i += 4) image.rgba[i] = image.rgba[i + 1] = image.rgba[i + 2] = ground;
  const MarkImage mark = render_mark(kIcon, connected, dark);
  const uint32_t offset = (kTile - kIcon) / 2;
  for (int y = 0; y < kIcon; ++y) {
    for (int x = 0; x < kIcon; ++x) {
      const uint8_t* s = &mark.rgba[(size_t(y) * kIcon + x) * 4];
      uint8_t* d = &image.rgba[((size_t(y) + offset) * kTile + x + offset) * 4];
      for (int c = 0; c < 3; ++c) d[c] = uint8_t((s[c] * s[3] + d[c] * (255 - s[3]) + 127) / 255);
    }
  }
  return image;
}

std::vector<Image> mark_images() {
  std::vector<Image> images;
  for (bool dark : {true, false}) {
    for (bool connected : {false, true}) images.push_back(tile(connected, dark));
  }
  return images;
}

const bool added = add_image_group("mark", mark_images);

}  // namespace
}  // namespace korvel::png_tool
