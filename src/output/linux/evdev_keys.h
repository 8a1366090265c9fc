#pragma once
// The remote's macOS key codes as Linux input event codes (X keycodes are these
// plus 8).
#include <cstdint>
#include <optional>

namespace korvel {

// Command → right Control, right Command → left Meta, Shift, Option, Control.
std::optional<uint16_t> modifier_event_code(uint16_t code);
// The 73 ordinary keys.
std::optional<uint16_t> key_event_code(uint16_t code);
// Volume, mute and track keys by the remote's media code.
std::optional<uint16_t> media_event_code(uint16_t code);

}  // namespace korvel
