#pragma once
// The big pointer on GNOME Shell under Wayland: mutter has no layer shell, so the
// Korvel big pointer extension draws it, fed over the session bus. The receiver
// owns org.korvel.BigPointer and sends the sprite, the dim layer's hole and where
// they show (org.korvel.BigPointer1) as the overlay pass changes them; it follows
// where the receiver last put the pointer.
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "pointer/overlay.h"

namespace korvel {

// None when GNOME Shell is not on the session bus; else the overlay, or why
// there is none.
std::optional<std::variant<std::unique_ptr<OverlaySystem>, std::string>> make_gnome_shell_overlay();

}  // namespace korvel
