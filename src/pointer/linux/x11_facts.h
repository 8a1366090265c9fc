#pragma once
// The X11 overlay's arithmetic, kept apart from the X calls so it can be tested
// without a server: the DPI choice, the Spot hole and the 1-bit sprite shape.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pointer/canvas.h"
#include "pointer/overlay.h"

namespace korvel {

// A monitor's place on the root window in pixels and its RandR name ("DP-1").
struct MonitorArea {
  ScreenRect rect;
  std::string name;
};

// The scale that the desktop asks of its programs, from their environment.
struct DesktopScale {
  std::optional<float> gdk;  // GDK_SCALE
  std::optional<float> qt;   // QT_SCALE_FACTOR
  // QT_SCREEN_SCALE_FACTORS by monitor name ("DP-1=1.5;HDMI-1=1"); entries
  // without a name (by position) are left out.
  std::vector<std::pair<std::string, float>> qt_screens;
};

// Reads the three variables (each may be absent); values that aren't numbers
// above 0 count as unset.
DesktopScale desktop_scale(const char* gdk_scale, const char* qt_scale_factor, const char* qt_screen_scale_factors);

// The range any scale is held to: a resource or variable gone wrong makes the
// pointer neither vanish nor fill the screen.
inline constexpr float kMinDpiScale = 0.5f;
inline constexpr float kMaxDpiScale = 4.0f;

// The "Xft.dpi" value in the server's resource string (the RESOURCE_MANAGER
// property), when it holds a number above 0.
std::optional<float> xft_dpi(std::string_view resources);

// The scale at the point, clamped: the desktop's own scale for the monitor that
// holds the point (or the nearest one) where it sets one per monitor (times
// QT_SCALE_FACTOR, as Qt does), else Xft.dpi / 96, else GDK_SCALE, else
// QT_SCALE_FACTOR, else 1. A monitor's physical size is never used: televisions
// and projectors report sizes that give no useful DPI.
float dpi_scale_for(ScreenPoint point, std::optional<float> xft, const DesktopScale& desktop,
                    std::span<const MonitorArea> monitors);

// A disc of the radius around the centre as one rectangle per pixel row.
std::vector<ScreenRect> disc_rows(ScreenPoint centre, int32_t radius);

// The sprite's 1-bit shape for a server without a compositor: a pixel belongs
// to the window when its alpha is at least half. One rectangle per run of such
// pixels, row by row from the top and left to right in a row, which the server
// takes in far less time than a bitmap of the same shape.
std::vector<ScreenRect> shape_runs(const uint8_t* bgra, uint32_t width, uint32_t height);

// channel * factor / 255 rounded as (product + 127) / 255, both at most 255: the
// division in shifts that hold for every such product, so that loops vectorise.
inline uint8_t scale_channel(uint8_t channel, uint8_t factor) {
  const uint16_t t = uint16_t(channel * factor + 127);
  return uint8_t((t + 1 + (t >> 8)) >> 8);
}

// The sprite at a constant opacity: every premultiplied channel times alpha / 255.
void scale_pixels(const std::vector<uint8_t>& bgra, uint8_t alpha, std::vector<uint8_t>& out);

}  // namespace korvel
