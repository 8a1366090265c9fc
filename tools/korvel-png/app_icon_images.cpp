// The program's icon for the hicolor icon theme of the Debian package: the same
// images as korvel.exe's icon, at the sides the theme has folders for.
#include <algorithm>
#include <string>
#include <vector>

#include "image_registry.h"
#include "tray/icon_file.h"

namespace korvel::png_tool {
namespace {

constexpr int kThemeSides[] = {16, 24, 32, 48, 64, 128, 256};

std::vector<Image> app_icon_images() {
  std::vector<Image> images;
  for (MarkImage& mark : program_icon_images()) {
    if (std::find(std::begin(kThemeSides), std::end(kThemeSides), mark.size) == std::end(kThemeSides)) continue;
    const uint32_t side = uint32_t(mark.size);
    images.push_back(Image{"korvel-" + std::to_string(side), side, side, std::move(mark.rgba)});
  }
  return images;
}

const bool added = add_image_group("app-icon", app_icon_images);

}  // namespace
}  // namespace korvel::png_tool
