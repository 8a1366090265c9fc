#pragma once
// mutter's display configuration, as org.gnome.Mutter.DisplayConfig's
// GetCurrentState answers it.
#include <systemd/sd-bus.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

struct DisplayMonitor {
  std::string connector;  // "Meta-0", "DP-1"
  // The current mode in device pixels; 0 x 0 when none is current (the monitor is off).
  int32_t mode_width = 0;
  int32_t mode_height = 0;
  friend bool operator==(const DisplayMonitor&, const DisplayMonitor&) = default;
};

struct DisplayLogicalMonitor {
  int32_t x = 0;
  int32_t y = 0;
  double scale = 1.0;
  uint32_t transform = 0;               // 0..7: normal, 90, 180, 270, then the same flipped
  std::vector<std::string> connectors;  // its monitors, which mirror each other
  friend bool operator==(const DisplayLogicalMonitor&, const DisplayLogicalMonitor&) = default;
};

struct DisplayConfig {
  std::vector<DisplayMonitor> monitors;
  std::vector<DisplayLogicalMonitor> logical_monitors;
  // Layout coordinates in device pixels (mutter's default), else in logical pixels.
  bool physical_layout = true;
  friend bool operator==(const DisplayConfig&, const DisplayConfig&) = default;
};

// The whole answer read from `reply`; none when it has another shape.
std::optional<DisplayConfig> read_display_config(sd_bus_message* reply);

// A screen cast stream of the connector's monitor takes pointer positions in device
// pixels: in the logical layout, its logical monitor's scale times layout pixels (1
// when no logical monitor shows it); in the physical layout, layout pixels.
double stream_scale(const DisplayConfig& config, std::string_view connector);

}  // namespace korvel
