/*
 * Holds the X11 overlay's arithmetic with no X calls: it parses scale settings from environment
 * text and from the server's resource string, picks a scale at a point, cuts a disc into pixel
 * rows, turns the sprite's alpha into runs and fades its pixels. The overlay reads the raw facts
 * from the server and the environment and hands them here, and dpi_scale_for then chooses among
 * them in a fixed order.
 */
#include "pointer/linux/x11_facts.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace korvel {
namespace {

constexpr float kBaseDpi = 96.0f;

bool holds(const ScreenRect& r, ScreenPoint p) {
  // Half-open on both axes: x may be r.x up to r.x + width - 1. The far edges are summed in 64
  // bits, so a rectangle near the int32 limit can't overflow.
  return p.x >= r.x && p.y >= r.y && int64_t(p.x) < int64_t(r.x) + r.width && int64_t(p.y) < int64_t(r.y) + r.height;
}

// Squared distance from the point to the rectangle (0 inside).
double distance_squared(const ScreenRect& r, ScreenPoint p) {
  // Each axis takes the gap to the nearer edge pixel, the last one being r.x + width - 1, or 0
  // from the middle term when inside. For example, a rectangle at x 0 with width 100 and a point
  // at x 105 gives dx = 105 - 99 = 6.
  const double dx = std::max({double(r.x) - p.x, 0.0, double(p.x) - (double(r.x) + r.width - 1)});
  const double dy = std::max({double(r.y) - p.y, 0.0, double(p.y) - (double(r.y) + r.height - 1)});
  return dx * dx + dy * dy;
}

// A carriage return is stripped only at the end, so lines that end in CR LF still parse.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The whole text as a finite number above 0, blanks around it allowed.
std::optional<float> positive_number(std::string_view text) {
  text = trim(text);
  float value = 0.0f;
  // from_chars takes no leading '+', so "+1.5" is refused. A tail such as "1.5x" leaves ptr short
  // of the end and is refused too.
  const auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The negated comparison also turns NaN away, and isfinite rejects the infinity that from_chars
  // reads from "inf".
  if (text.empty() || error != std::errc() || ptr != text.data() + text.size() || !(value > 0.0f) ||
      !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<float> positive_number(const char* text) {
  // A null pointer is an unset variable.
  return text ? positive_number(std::string_view(text)) : std::nullopt;
}

// Monitors with no area are skipped. A monitor that holds the point scores 0, and only a strictly
// smaller distance replaces the best, so among overlapping monitors the first one listed wins. The
// result is null when no monitor has an area.
const MonitorArea* nearest_monitor(ScreenPoint point, std::span<const MonitorArea> monitors) {
  const MonitorArea* nearest = nullptr;
  double best = 0.0;
  for (const MonitorArea& m : monitors) {
    if (m.rect.width <= 0 || m.rect.height <= 0) continue;
    const double d = holds(m.rect, point) ? 0.0 : distance_squared(m.rect, point);
    if (nearest == nullptr || d < best) {
      nearest = &m;
      best = d;
    }
  }
  return nearest;
}

std::optional<float> monitor_scale(ScreenPoint point, const DesktopScale& desktop,
                                   std::span<const MonitorArea> monitors) {
  const MonitorArea* monitor = nearest_monitor(point, monitors);
  // An unnamed monitor can match no entry, so the global settings decide.
  if (monitor == nullptr || monitor->name.empty()) return std::nullopt;
  for (const auto& [name, factor] : desktop.qt_screens) {
    // The name must match exactly. For example, DP-1=1.5 with QT_SCALE_FACTOR=2 gives 3; with
    // QT_SCALE_FACTOR unset it gives 1.5. A repeated name uses its first entry.
    if (name == monitor->name) return factor * desktop.qt.value_or(1.0f);
  }
  return std::nullopt;
}

}  // namespace

DesktopScale desktop_scale(const char* gdk_scale, const char* qt_scale_factor, const char* qt_screen_scale_factors) {
  DesktopScale scale{positive_number(gdk_scale), positive_number(qt_scale_factor), {}};
  std::string_view list = qt_screen_scale_factors ? qt_screen_scale_factors : "";
  // Entries are split on ';'. In "DP-1=1.5;;HDMI-1=x;=2" only DP-1 is kept: the empty entry, the
  // bad number and the missing name are all skipped.
  while (!list.empty()) {
    const size_t end = list.find(';');
    const std::string_view entry = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = trim(entry.substr(0, equals));
    if (auto factor = positive_number(entry.substr(equals + 1)); factor && !name.empty()) {
      scale.qt_screens.emplace_back(std::string(name), *factor);
    }
  }
  return scale;
}

std::optional<float> xft_dpi(std::string_view resources) {
  constexpr std::string_view kName = "Xft.dpi";
  while (!resources.empty()) {
    const size_t end = resources.find('\n');
    std::string_view line = resources.substr(0, end);
    resources = end == std::string_view::npos ? std::string_view() : resources.substr(end + 1);
    line = trim(line);
    // The first line that starts with Xft.dpi followed by ':' decides. A bad value there gives
    // nullopt rather than a search for a later line. For example, "Xft.dpi:\t144" gives 144.
    if (!line.starts_with(kName)) continue;
    std::string_view rest = trim(line.substr(kName.size()));
    if (rest.empty() || rest.front() != ':') continue;
    return positive_number(rest.substr(1));
  }
  return std::nullopt;
}

float dpi_scale_for(ScreenPoint point, std::optional<float> xft, const DesktopScale& desktop,
                    std::span<const MonitorArea> monitors) {
  float scale = 1.0f;
  if (auto own = monitor_scale(point, desktop, monitors)) {
    scale = *own;
  } else if (xft) {
    // For example, Xft.dpi 144 gives 1.5.
    scale = *xft / kBaseDpi;
  } else if (desktop.gdk) {
    scale = *desktop.gdk;
  } else if (desktop.qt) {
    scale = *desktop.qt;
  }
  // For example, GDK_SCALE=10 becomes 4.
  return std::clamp(scale, kMinDpiScale, kMaxDpiScale);
}

// Gives at most 2 * radius rows, from centre.y - radius to centre.y + radius - 1. With radius 2
// and centre x 10, row dy -2 has y = -1.5 and half = sqrt(4 - 2.25) ≈ 1.32, so it spans
// lround(8.68) = 9 to lround(11.32) = 11, which is width 2. A row that rounds to no width is left
// out.
std::vector<ScreenRect> disc_rows(ScreenPoint centre, int32_t radius) {
  std::vector<ScreenRect> rows;
  if (radius <= 0) return rows;
  rows.reserve(size_t(radius) * 2);
  const double r = radius;
  for (int32_t dy = -radius; dy < radius; ++dy) {
    // Row dy covers the pixel centres at dy + 0.5 from the centre.
    const double y = dy + 0.5;
    const double half = std::sqrt(std::max(r * r - y * y, 0.0));
    const auto left = int32_t(std::lround(centre.x - half));
    const auto right = int32_t(std::lround(centre.x + half));
    if (right > left) rows.push_back({left, centre.y + dy, right - left, 1});
  }
  return rows;
}

std::vector<ScreenRect> shape_runs(const uint8_t* bgra, uint32_t width, uint32_t height) {
  std::vector<ScreenRect> runs;
  for (uint32_t row = 0; row < height; ++row) {
    // The caller supplies width * height * 4 bytes. Alpha is byte 3 of each B G R A pixel, and
    // this pointer steps 4 bytes per column.
    const uint8_t* alpha = bgra + size_t(row) * width * 4 + 3;
    uint32_t col = 0;
    while (col < width) {
      while (col < width && alpha[size_t(col) * 4] < 128) ++col;
      const uint32_t start = col;
      while (col < width && alpha[size_t(col) * 4] >= 128) ++col;
      if (col > start) runs.push_back({int32_t(start), int32_t(row), int32_t(col - start), 1});
    }
  }
  return runs;
}

void scale_pixels(const std::vector<uint8_t>& bgra, uint8_t alpha, std::vector<uint8_t>& out) {
  if (alpha == 255) {
    out = bgra;
    return;
  }
  out.resize(bgra.size());
  // Every byte scales, alpha included, because premultiplied colour and alpha fade together. For
  // example, channel 200 at alpha 128 gives t = 25727, then (25727 + 1 + 100) >> 8 = 100, against
  // an exact 200 * 128 / 255 ≈ 100.4.
  for (size_t i = 0; i < bgra.size(); ++i) out[i] = scale_channel(bgra[i], alpha);
}

}  // namespace korvel
