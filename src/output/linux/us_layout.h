#pragma once
// The characters a US keyboard layout types, as a key and whether Shift is held:
// all that a uinput keyboard can type without knowing the desktop's layout.
#include <cstdint>
#include <optional>

namespace korvel {

struct LayoutKey {
  uint16_t code = 0;  // input event code
  bool shift = false;
  friend bool operator==(const LayoutKey&, const LayoutKey&) = default;
};

// Line feed is Enter, tab is Tab; nothing for characters the layout lacks.
std::optional<LayoutKey> us_layout_key(char32_t c);
// The printable character that a key types without Shift ('a' for KEY_A, ' ' for
// KEY_SPACE); nothing for keys such as Enter, the arrows and the modifiers.
std::optional<char32_t> us_layout_character(uint16_t code);

}  // namespace korvel
