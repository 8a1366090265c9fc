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

// An underscore marks the access key in these menus: a literal one is doubled.
std::string menu_label(std::string_view text);

}  // namespace korvel
