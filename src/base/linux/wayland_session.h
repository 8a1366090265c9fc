#pragma once
// Whether the desktop session is a Wayland one: the one answer that the desktop
// input and the big pointer both go by.
namespace korvel {

// WAYLAND_DISPLAY is set, or the login manager says XDG_SESSION_TYPE=wayland
// (a terminal that cleared WAYLAND_DISPLAY still runs inside that session).
bool wayland_session();

}  // namespace korvel
