#pragma once
// The remote sends macOS virtual key codes; these tables turn them into
// Windows virtual keys.
#include <cstdint>
#include <optional>

namespace korvel {

// Command → right Control, right Command → Windows key, Shift, Option, Control.
std::optional<uint16_t> modifier_vk(uint16_t code);
// The 73 ordinary keys.
std::optional<uint16_t> key_vk(uint16_t code);
// Volume, mute and track keys by the remote's media code.
std::optional<uint16_t> media_vk(uint16_t code);

// Whether a record sent by virtual key alone needs the extended flag.
bool extended_by_vk(uint16_t vk);
// Whether a record that carries a scan code needs the extended flag.
bool extended_by_scan(uint16_t vk);

}  // namespace korvel
