#pragma once
// The big pointer on a Wayland compositor with the layer shell (sway and other
// wlroots compositors, KWin): one full-output surface per output on the overlay
// layer, which takes no keyboard and lets every click through, showing the
// dim layer and the sprite. It follows where the receiver last put the pointer.
#include <memory>
#include <string>
#include <variant>

#include "pointer/overlay.h"

namespace korvel {

// The overlay, or why the compositor can't have one.
std::variant<std::unique_ptr<OverlaySystem>, std::string> make_wayland_overlay();

}  // namespace korvel
