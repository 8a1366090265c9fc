/*
 * True when WAYLAND_DISPLAY is set and non-empty, or when XDG_SESSION_TYPE is exactly "wayland";
 * an empty WAYLAND_DISPLAY counts as unset.
 */
#include "base/linux/wayland_session.h"

#include <cstdlib>
#include <string_view>

namespace korvel {

bool wayland_session() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return (display != nullptr && *display != '\0') || (type != nullptr && std::string_view(type) == "wayland");
}

}  // namespace korvel
