#pragma once
// The scale of the GNOME monitor under the pointer, from mutter's display configuration.
#include "base/linux/display_config.h"
#include "pointer/overlay.h"

namespace korvel {

// A logical monitor's area in layout pixels: its first monitor's current mode,
// turned, and divided by the scale in mutter's logical layout; empty when no
// monitor of it has a current mode.
ScreenRect logical_monitor_area(const DisplayLogicalMonitor& logical, const DisplayConfig& config);

// The scale of the logical monitor that holds the point, held to the range of
// DPI scales; 1 when none does.
float shell_scale_at(ScreenPoint point, const DisplayConfig& config);

// Where the big pointer is drawn for a layout point. The sprite is drawn at the scale
// of the monitor under it, in device pixels. In mutter's physical layout the stage's
// pixels are device pixels; in the logical one they are layout pixels, each shown at
// the monitor's scale, so the overlay's pixels are stage pixels times that scale.
struct ShellPlace {
  ScreenPoint overlay;       // the point in overlay pixels
  float sprite_scale = 1.0f;
  float stage_scale = 1.0f;  // overlay pixels per stage pixel
  friend bool operator==(const ShellPlace&, const ShellPlace&) = default;
};
ShellPlace shell_place(ScreenPoint layout, const DisplayConfig& config);

}  // namespace korvel
