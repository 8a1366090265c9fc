#pragma once
// The X11 overlay's arithmetic, kept apart from the X calls so it can be tested
// without a server: the DPI choice, the Spot hole and the 1-bit sprite shape.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pointer/canvas.h"
#include "pointer/overlay.h"

namespace korvel {

// A monitor's place on the root window in pixels and its physical width
// (0 when the server doesn't know it).
struct MonitorArea {
  ScreenRect rect;
  int32_t width_mm = 0;
};

// The "Xft.dpi" value in the server's resource string (the RESOURCE_MANAGER
// property), when it holds a number above 0.
std::optional<float> xft_dpi(std::string_view resources);

// DPI / 96 at the point: Xft.dpi when set (the desktop's chosen scale), else the
// physical size of the monitor that holds the point (or the nearest one), else
// that of the whole screen, else 1.
float dpi_scale_for(ScreenPoint point, std::optional<float> xft, std::span<const MonitorArea> monitors,
                    const MonitorArea& screen);

// A disc of the radius around the centre as one rectangle per pixel row.
std::vector<ScreenRect> disc_rows(ScreenPoint centre, int32_t radius);

// The sprite's 1-bit shape for a server without a compositor: a pixel belongs
// to the window when its alpha is at least half. One rectangle per run of such
// pixels, row by row from the top and left to right in a row, which the server
// takes in far less time than a bitmap of the same shape.
std::vector<ScreenRect> shape_runs(const uint8_t* bgra, uint32_t width, uint32_t height);

// The sprite at a constant opacity: every premultiplied channel times alpha / 255.
void scale_pixels(const std::vector<uint8_t>& bgra, uint8_t alpha, std::vector<uint8_t>& out);

}  // namespace korvel
