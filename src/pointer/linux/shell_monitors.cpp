/*
 * Maps layout points on a GNOME desktop to the scale of the monitor under them and to overlay
 * pixels, using mutter's display configuration. logical_monitor_area sizes each logical monitor
 * from its first connector's mode, and shell_scale_at finds the one that holds a point.
 * shell_place uses that scale for the sprite and, in the logical layout, to turn layout pixels
 * into overlay pixels.
 */
#include "pointer/linux/shell_monitors.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "pointer/canvas.h"
#include "pointer/linux/x11_facts.h"

namespace korvel {

ScreenRect logical_monitor_area(const DisplayLogicalMonitor& logical, const DisplayConfig& config) {
  if (logical.connectors.empty()) return {logical.x, logical.y, 0, 0};
  const auto monitor = std::find_if(config.monitors.begin(), config.monitors.end(),
                                    [&](const DisplayMonitor& m) { return m.connector == logical.connectors.front(); });
  if (monitor == config.monitors.end()) return {logical.x, logical.y, 0, 0};
  int32_t width = monitor->mode_width;
  int32_t height = monitor->mode_height;
  if (logical.transform % 2 == 1) std::swap(width, height);  // turned a quarter
  // In the logical layout, a mode 2560 wide at scale 2 covers 1280 layout pixels; in the physical
  // layout it stays 2560.
  if (!config.physical_layout && logical.scale > 0) {
    width = int32_t(std::lround(width / logical.scale));
    height = int32_t(std::lround(height / logical.scale));
  }
  return {logical.x, logical.y, width, height};
}

float shell_scale_at(ScreenPoint p, const DisplayConfig& config) {
  for (const DisplayLogicalMonitor& logical : config.logical_monitors) {
    const ScreenRect r = logical_monitor_area(logical, config);
    // The differences are taken in 64 bits so far-off points can't overflow, and each area
    // includes its left and top edges but not its right and bottom ones.
    if (p.x >= r.x && int64_t(p.x) - r.x < r.width && p.y >= r.y && int64_t(p.y) - r.y < r.height) {
      if (!std::isfinite(logical.scale)) return 1.0f;
      return std::clamp(float(logical.scale), kMinDpiScale, kMaxDpiScale);
    }
  }
  return 1.0f;
}

ShellPlace shell_place(ScreenPoint layout, const DisplayConfig& config) {
  const float scale = shell_scale_at(layout, config);
  // Example: layout (100, 50) on a scale 1.5 monitor gives overlay (150, 75) in the logical
  // layout, and (100, 50) in the physical one.
  const float stage = config.physical_layout ? 1.0f : scale;
  return {{saturate_to_int(std::round(float(layout.x) * stage)), saturate_to_int(std::round(float(layout.y) * stage))},
          scale,
          stage};
}

}  // namespace korvel
