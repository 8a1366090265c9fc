/*
 * Turns the mark into ARGB pixmaps at each listed size, maps the portal's colour scheme to a dark
 * or light panel, and escapes menu labels.
 */
#include "tray/status_icon.h"

#include "tray/mark.h"

namespace korvel {

std::vector<IconPixmap> status_icon_pixmaps(bool connected, bool dark) {
  std::vector<IconPixmap> pixmaps;
  for (const int size : status_icon_sizes) {
    const MarkImage image = render_mark(size, connected, dark);
    IconPixmap pixmap{image.size, image.size, {}};
    pixmap.argb.reserve(image.rgba.size());
    for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
      pixmap.argb.insert(pixmap.argb.end(), {image.rgba[i + 3], image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]});
    }
    pixmaps.push_back(std::move(pixmap));
  }
  return pixmaps;
}

bool dark_panel(uint32_t color_scheme) { return color_scheme != 2; }

std::string menu_label(std::string_view text) {
  std::string label;
  for (const char c : text) {
    // E.g. "a_b" becomes "a__b".
    if (c == '_') label.push_back('_');
    label.push_back(c);
  }
  return label;
}

}  // namespace korvel
