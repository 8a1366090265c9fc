#pragma once
// What the keys of a US keyboard type: the remote names its keys this way, and a
// keyboard of the receiver's own types with them.
#include <cstdint>
#include <optional>

namespace korvel {

struct LayoutKey {
  uint16_t code = 0;  // input event code
  bool shift = false;
  friend bool operator==(const LayoutKey&, const LayoutKey&) = default;
};

// The key that types a character on a US keyboard and whether Shift is held; line
// feed is Enter, tab is Tab; nothing for characters a US keyboard lacks.
std::optional<LayoutKey> us_layout_key(char32_t c);

// The printable character that a key types without Shift ('a' for KEY_A, ' ' for
// KEY_SPACE); nothing for keys such as Enter, the arrows and the modifiers.
std::optional<char32_t> us_layout_character(uint16_t code);

}  // namespace korvel
