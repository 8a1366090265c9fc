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

}  // namespace korvel
