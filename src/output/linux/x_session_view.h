#pragma once
// The session's layout and desktop size as the X server tells them, for a uinput
// back end: under Wayland the X server is XWayland, which takes the compositor's
// layout and spans all its outputs.
#include <memory>
#include <string>

#include "output/linux/session_view.h"
#include "output/linux/x_layout.h"

namespace korvel {

// Null when the display can't be opened or has no XKB.
std::unique_ptr<SessionView> open_x_session_view(const std::string& display_name);

}  // namespace korvel
