#pragma once
// The product's mark (a dot and an arc sweeping up towards it), rasterised in
// code for the notification icon and the program's icon.
#include <cstdint>
#include <vector>

namespace korvel {

struct MarkImage {
  int size = 0;               // the image is size x size pixels
  std::vector<uint8_t> rgba;  // rows top to bottom, straight (not premultiplied) alpha
};

// Side of the icon for the system's small-icon metric: at least 16, at most 64.
int mark_size(int small_icon_metric);

// 16 samples per pixel; the thicker, flatter variant when the metric is below 25.
MarkImage render_mark(int small_icon_metric, bool connected, bool dark);

// The same at any size (the program's icon goes up to 256); `small` picks the
// thicker, flatter variant.
MarkImage render_mark_at(int size, bool small, bool connected, bool dark);

}  // namespace korvel
