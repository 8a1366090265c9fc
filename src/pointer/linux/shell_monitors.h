#pragma once
// The scale of the GNOME monitor under the pointer, from mutter's display
// configuration (org.gnome.Mutter.DisplayConfig GetCurrentState).
#include <cstdint>
#include <span>

#include "pointer/overlay.h"

namespace korvel {

// A logical monitor: its place in the layout, its scale and rotation, and the
// current mode of its first monitor in device pixels (0 x 0 when none is current).
struct LogicalMonitor {
  int32_t x = 0;
  int32_t y = 0;
  double scale = 1.0;
  uint32_t transform = 0;  // 0..7: normal, 90, 180, 270, then the same flipped
  int32_t mode_width = 0;
  int32_t mode_height = 0;
};

// The monitor's area in layout pixels: the mode's size divided by the scale in
// mutter's logical layout, the mode's size itself in the physical one.
ScreenRect logical_monitor_area(const LogicalMonitor& monitor, bool physical_layout);

// The scale of the monitor that holds the point, held to the range of DPI scales;
// 1 when none does.
float shell_scale_at(ScreenPoint point, std::span<const LogicalMonitor> monitors, bool physical_layout);

}  // namespace korvel
