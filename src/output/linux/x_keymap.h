#pragma once
// Typing text through a core X keymap: which key (with Shift or AltGr) gives a
// character, and which characters need a spare keycode bound for a moment.
// Plain data, so the plan can be checked without an X server.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvel {

using KeySymbol = uint32_t;  // an X keysym

struct Keymap {
  int min_keycode = 8;
  int per_keycode = 0;            // keysyms per keycode
  std::vector<KeySymbol> symbols;  // (keycode - min_keycode) * per_keycode + column; 0 = none

  KeySymbol at(int keycode, int column) const;
  int max_keycode() const { return per_keycode == 0 ? min_keycode - 1 : min_keycode + static_cast<int>(symbols.size()) / per_keycode - 1; }
};

struct KeyTap {
  uint8_t keycode = 0;
  bool shift = false;
  bool altgr = false;
  friend bool operator==(const KeyTap&, const KeyTap&) = default;
};

// One round of typing: bind the spare keycodes, pause, tap in order, pause,
// give the spare keycodes back their empty mapping.
struct TextBatch {
  std::vector<std::pair<uint8_t, KeySymbol>> bind;
  std::vector<KeyTap> taps;
};

struct TextPlan {
  std::vector<TextBatch> batches;
  std::u32string dropped;  // characters that no keycode could give
};

// Latin-1 characters are their own keysyms, others 0x01000000 + the code point;
// line feed is Return and tab is Tab.
KeySymbol keysym_for(char32_t c);

// Where the keymap has the keysym: no modifier, Shift, AltGr, AltGr+Shift (columns
// 0, 1, 4, 5), each only when the keymap has the modifier's own key.
std::optional<KeyTap> find_key(const Keymap& keymap, KeySymbol symbol);
// Keycodes with no keysym at all, lowest first.
std::vector<uint8_t> spare_keycodes(const Keymap& keymap);

TextPlan plan_text(const std::u32string& characters, const Keymap& keymap);

// The keycodes of the Shift and AltGr keys, when the keymap has them.
std::optional<uint8_t> shift_keycode(const Keymap& keymap);
std::optional<uint8_t> altgr_keycode(const Keymap& keymap);

}  // namespace korvel
