#pragma once
// What a desktop's status notifier shows: the mark as ARGB32 pixmaps and the
// menu's labels in the form its menus expect.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

struct IconPixmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> argb;  // per pixel alpha, red, green, blue: ARGB32 in network byte order
};

// The sizes panels ask for most; each drawn afresh, small ones with the thicker arc.
inline constexpr int status_icon_sizes[] = {16, 22, 24, 32, 48};

std::vector<IconPixmap> status_icon_pixmaps(bool connected, bool dark);

// Whether the panel is dark, from the desktop's colour scheme as the settings
// portal reports it (org.freedesktop.appearance color-scheme: 0 no preference,
// 1 prefers dark, 2 prefers light, other values count as 0). Only a light
// preference means a light panel: panels are dark more often than not, and
// GNOME's top bar stays dark in its default style.
bool dark_panel(uint32_t color_scheme);

// An underscore marks the access key in these menus: a literal one is doubled.
std::string menu_label(std::string_view text);

}  // namespace korvel
