#pragma once
// The receiver's own keyboard keymap, for compositors that let a virtual keyboard
// bring one (wlroots): every key the remote names types what it types on a US
// keyboard, whatever layout the session uses, and characters beyond those get a
// spare keycode of their own (one keysym per keycode) for as long as they are
// needed. Plain data and XKB text, so it is checked without a compositor.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output/linux/x_keymap.h"

namespace korvel {

// A key of this keymap: an XKB keycode (input event code + 8), and whether Shift goes with it.
struct VirtualKey {
  uint32_t keycode = 0;
  bool shift = false;
  friend bool operator==(const VirtualKey&, const VirtualKey&) = default;
};

// One round of typing: upload `keymap` first when it is not empty, then tap the keys in order.
struct TypingStep {
  std::string keymap;
  std::vector<VirtualKey> taps;
};

// Modifier masks of this keymap, as a virtual keyboard reports them.
inline constexpr uint32_t kShiftMask = 1u << 0;
inline constexpr uint32_t kControlMask = 1u << 2;
inline constexpr uint32_t kAltMask = 1u << 3;
inline constexpr uint32_t kSuperMask = 1u << 6;

// The modifier mask an input event code sets while held (0 for other keys).
uint32_t modifier_mask(uint16_t code);

class VirtualKeymap {
 public:
  // Keycodes 200..255 hold characters off the US keys; input event codes reach 199 at most here.
  static constexpr uint32_t kFirstSpare = 200;
  static constexpr uint32_t kLastSpare = 255;

  // The keysyms of an input event code's key: plain and with Shift (0 = none).
  static std::array<KeySymbol, 2> keysyms(uint16_t code);

  // The whole keymap in XKB's text form, spare keycodes as bound now.
  std::string text() const;
  // Where a keysym is now: a US key (with Shift when it is the shifted one) or a bound spare keycode.
  std::optional<VirtualKey> find(KeySymbol symbol) const;
  // The rounds that type `characters`, binding spare keycodes as needed; a step
  // uploads the keymap whenever it bound one. A line feed is Return.
  std::vector<TypingStep> plan(const std::u32string& characters);

 private:
  std::array<KeySymbol, kLastSpare - kFirstSpare + 1> spares_{};
  size_t next_spare_ = 0;  // the oldest binding is given up first
};

}  // namespace korvel
