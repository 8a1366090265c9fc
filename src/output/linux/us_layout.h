#pragma once
// What the keys of a US keyboard type: the remote names its keys this way.
#include <cstdint>
#include <optional>

namespace korvel {

// The printable character that a key types without Shift ('a' for KEY_A, ' ' for
// KEY_SPACE); nothing for keys such as Enter, the arrows and the modifiers.
std::optional<char32_t> us_layout_character(uint16_t code);

}  // namespace korvel
