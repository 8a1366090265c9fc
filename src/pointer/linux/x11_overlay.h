#pragma once
// The big pointer's two windows on X11: override-redirect windows on the 32-bit
// ARGB visual that let every click through. With a compositor the sprite blends
// by its alpha and the dim layer darkens the screen; without one the sprite gets
// a 1-bit shape and there is no dim layer.
#include <memory>
#include <string>
#include <variant>

#include "pointer/linux/x11_connection.h"
#include "pointer/overlay.h"

namespace korvel {

// The overlay on this connection, or why it can't be made there.
std::variant<std::unique_ptr<OverlaySystem>, std::string> make_x11_overlay(std::unique_ptr<X11Connection> connection);

}  // namespace korvel
