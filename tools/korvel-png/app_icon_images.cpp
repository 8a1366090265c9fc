// The application icon of the packages: the mark in its connected colours for a
// light background, transparent around it, at the sizes of the hicolor icon theme
// and of a Windows .ico. Sides below 25 get the tray's thicker small-icon drawing.
#include <string>
#include <vector>

#include "image_registry.h"
#include "tray/mark.h"

namespace korvel::png_tool {
namespace {

constexpr int kSides[] = {16, 24, 32, 48, 64, 128, 256};

std::vector<Image> app_icon_images() {
  std::vector<Image> images;
  for (int side : kSides) {
    MarkImage mark = render_mark_at(side, side < 25, true, false);
    images.push_back(Image{"korvel-" + std::to_string(side), uint32_t(side), uint32_t(side), std::move(mark.rgba)});
  }
  return images;
}

const bool added = add_image_group("app-icon", app_icon_images);

}  // namespace
}  // namespace korvel::png_tool
