/*
 * Holds the named image producers that source files add, and converts premultiplied BGRA pixels to
 * straight RGBA. The list sits in a function-local static, so it exists before the first
 * add_image_group call, whichever file is initialised first.
 */
#include "image_registry.h"

#include <algorithm>

namespace korvel::png_tool {
namespace {

std::vector<ImageGroup>& groups() {
  static std::vector<ImageGroup> all;  // filled during static initialisation
  return all;
}

}  // namespace

bool add_image_group(std::string_view name, ImageProducer produce) {
  groups().push_back({std::string(name), produce});
  return true;
}

const std::vector<ImageGroup>& image_groups() { return groups(); }

std::vector<uint8_t> rgba_from_premultiplied_bgra(const std::vector<uint8_t>& bgra) {
  std::vector<uint8_t> out(bgra.size());
  for (size_t i = 0; i + 3 < bgra.size(); i += 4) {
    const unsigned a = bgra[i + 3];
    // Dividing by alpha with rounding undoes the premultiply: c 64 at a 128 gives (16320+64)/128 =
    // 128. Zero alpha gives 0, and min caps the result at 255.
    auto straight = [a](unsigned c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
    out[i] = uint8_t(straight(bgra[i + 2]));
    out[i + 1] = uint8_t(straight(bgra[i + 1]));
    out[i + 2] = uint8_t(straight(bgra[i]));
    out[i + 3] = uint8_t(a);
  }
  return out;
}

}  // namespace korvel::png_tool
