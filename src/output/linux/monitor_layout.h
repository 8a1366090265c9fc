#pragma once
// Points on a desktop of several monitors, each known by its own rectangle in the
// desktop's coordinates, for back ends that place the pointer per monitor.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output/desktop_system.h"

namespace korvel {

struct MonitorRect {
  std::string name;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  double scale = 1.0;  // the monitor's own pixels per desktop pixel
};

struct MonitorPoint {
  std::string name;
  double x = 0;  // from the monitor's top-left, in desktop pixels
  double y = 0;
  friend bool operator==(const MonitorPoint&, const MonitorPoint&) = default;
};

// The box around all monitors (no name); none without a monitor.
std::optional<MonitorRect> layout_box(const std::vector<MonitorRect>& monitors);
ScreenSize layout_size(const std::vector<MonitorRect>& monitors);

// Fractions of that box (0..1) as a point on the monitor under it; where no
// monitor is (an L-shaped layout), the nearest point of the nearest monitor.
std::optional<MonitorPoint> monitor_point(const std::vector<MonitorRect>& monitors, double x, double y);

}  // namespace korvel
