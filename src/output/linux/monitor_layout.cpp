/*
 * Finds the box around every monitor of positive size and turns fractions of that box into a point
 * on one monitor. box_of and layout_box give the box, layout_size its size, and monitor_point maps
 * fractions to pixels and picks the monitor whose rectangle is nearest to that pixel.
 */
#include "output/linux/monitor_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvel {
namespace {

struct Box {
  // These start at the opposite extremes so that the first monitor sets every side; with no usable
  // monitor the box stays inverted.
  int32_t left = std::numeric_limits<int32_t>::max();
  int32_t top = std::numeric_limits<int32_t>::max();
  int32_t right = std::numeric_limits<int32_t>::min();
  int32_t bottom = std::numeric_limits<int32_t>::min();
};

Box box_of(const std::vector<MonitorRect>& monitors) {
  Box box;
  for (const MonitorRect& m : monitors) {
    // Monitors of zero or negative size are left out of the box.
    if (m.width <= 0 || m.height <= 0) continue;
    box.left = std::min(box.left, m.x);
    box.top = std::min(box.top, m.y);
    box.right = std::max(box.right, m.x + m.width);
    box.bottom = std::max(box.bottom, m.y + m.height);
  }
  return box;
}

}  // namespace

std::optional<MonitorRect> layout_box(const std::vector<MonitorRect>& monitors) {
  const Box box = box_of(monitors);
  // An inverted or empty box means that no monitor has any area.
  if (box.right <= box.left || box.bottom <= box.top) return std::nullopt;
  return MonitorRect{"", box.left, box.top, box.right - box.left, box.bottom - box.top};
}

ScreenSize layout_size(const std::vector<MonitorRect>& monitors) {
  const auto box = layout_box(monitors);
  if (!box) return {};
  return {box->width, box->height};
}

std::optional<MonitorPoint> monitor_point(const std::vector<MonitorRect>& monitors, double x, double y) {
  const ScreenSize size = layout_size(monitors);
  // A zero width means there is no usable monitor, so `best` below can't stay null.
  if (size.width <= 0) return std::nullopt;
  const Box box = box_of(monitors);
  // The last pixel, not the edge beyond it, as on X11 and Windows.
  const double px = box.left + std::round(x * (size.width - 1));
  const double py = box.top + std::round(y * (size.height - 1));
  const MonitorRect* best = nullptr;
  double best_distance = std::numeric_limits<double>::max();
  for (const MonitorRect& m : monitors) {
    if (m.width <= 0 || m.height <= 0) continue;
    // Zero inside the monitor; at x 0 and width 1920, px 2000 lies 81 past its last pixel, 1919.
    const double dx = std::max({m.x - px, 0.0, px - (m.x + m.width - 1)});
    const double dy = std::max({m.y - py, 0.0, py - (m.y + m.height - 1)});
    const double distance = dx * dx + dy * dy;
    // The comparison is strict, so on a tie the monitor listed first wins.
    if (distance < best_distance) {
      best = &m;
      best_distance = distance;
    }
  }
  // Clamped to the chosen monitor's last pixel for points that fall in a gap between monitors.
  const double lx = std::clamp(px - best->x, 0.0, best->width - 1.0);
  const double ly = std::clamp(py - best->y, 0.0, best->height - 1.0);
  return MonitorPoint{best->name, lx, ly};
}

}  // namespace korvel
