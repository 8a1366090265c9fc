#pragma once
// The session's layout and desktop size as the Wayland compositor tells every
// client, for a uinput back end: the seat's keymap and the layout of the outputs.
#include <memory>
#include <string>

#include "base/linux/wayland_connection.h"
#include "output/linux/session_view.h"

namespace korvel {

// Takes the connection over; what the compositor doesn't tell (no keyboard on the
// seat, no outputs yet) comes from `otherwise`. The calls must come from one thread.
std::unique_ptr<SessionView> wayland_session_view(std::unique_ptr<WaylandConnection> connection,
                                                  const std::string& display_name,
                                                  std::unique_ptr<SessionView> otherwise);

}  // namespace korvel
