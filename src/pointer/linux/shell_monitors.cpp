#include "pointer/linux/shell_monitors.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "pointer/linux/x11_facts.h"

namespace korvel {

ScreenRect logical_monitor_area(const LogicalMonitor& m, bool physical_layout) {
  int32_t width = m.mode_width;
  int32_t height = m.mode_height;
  if (m.transform % 2 == 1) std::swap(width, height);  // turned a quarter
  if (!physical_layout && m.scale > 0) {
    width = int32_t(std::lround(width / m.scale));
    height = int32_t(std::lround(height / m.scale));
  }
  return {m.x, m.y, width, height};
}

float shell_scale_at(ScreenPoint p, std::span<const LogicalMonitor> monitors, bool physical_layout) {
  for (const LogicalMonitor& m : monitors) {
    const ScreenRect r = logical_monitor_area(m, physical_layout);
    if (p.x >= r.x && int64_t(p.x) - r.x < r.width && p.y >= r.y && int64_t(p.y) - r.y < r.height) {
      if (!std::isfinite(m.scale)) return 1.0f;
      return std::clamp(float(m.scale), kMinDpiScale, kMaxDpiScale);
    }
  }
  return 1.0f;
}

}  // namespace korvel
