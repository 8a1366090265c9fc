#pragma once
// Which key of the active keyboard layout types what, found with xkbcommon in
// whatever keymap the desktop uses (the X server's, a compositor's, the system's).
// Keys are input event codes (xkb keycodes are these plus 8).
//
// The remote names keys by what they type on a US keyboard, as Windows virtual
// keys do: its A is the key that types "a" in the active layout, wherever that
// key sits; a key that types no character stays where it is.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "output/linux/injector.h"

struct xkb_context;
struct xkb_keymap;

namespace korvel {

// The last key an X keycode can name (255); the keys above type no text.
constexpr uint16_t kLastLayoutKey = 247;

struct XkbContextFree {
  void operator()(xkb_context* context) const;
};
struct XkbKeymapFree {
  void operator()(xkb_keymap* keymap) const;
};
using XkbContextPtr = std::unique_ptr<xkb_context, XkbContextFree>;
using XkbKeymapPtr = std::unique_ptr<xkb_keymap, XkbKeymapFree>;

// A context that finds the system's keyboard descriptions and logs nothing itself.
XkbContextPtr new_xkb_context();
// A keymap from rules names ("fr", "" for the default variant); null when the
// description is not installed.
XkbKeymapPtr keymap_from_names(xkb_context* context, const std::string& layout, const std::string& variant = {},
                               const std::string& options = {});

// The state that decides what a key types, besides the modifiers the receiver presses.
struct LayoutState {
  uint32_t group = 0;        // the active layout, 0 for the first
  uint32_t locked_mods = 0;  // in the keymap's modifier bits: Caps Lock, Num Lock
  friend bool operator==(const LayoutState&, const LayoutState&) = default;
};

// A key and the modifiers to hold while it is tapped.
struct LayoutTap {
  uint16_t code = 0;
  bool shift = false;
  bool level3 = false;  // AltGr
  friend bool operator==(const LayoutTap&, const LayoutTap&) = default;
};

class KeymapLookup {
 public:
  // Reads the keymap once; it may be freed afterwards.
  KeymapLookup(xkb_keymap* keymap, LayoutState state);

  // The key that types, without modifiers in the active group, the character
  // that `us_code` types on a US keyboard; `us_code` itself when it types none
  // there or no key of the active group does.
  uint16_t key_for(uint16_t us_code) const;
  // How to type a character (a line feed is Return) with Caps Lock as it is;
  // nothing when the active group lacks it.
  std::optional<LayoutTap> tap_for(char32_t c) const;
  // The keys that the taps' modifiers are pressed with.
  std::optional<uint16_t> shift_code() const { return shift_; }
  std::optional<uint16_t> level3_code() const { return level3_; }
  // Keys with no symbol at all, lowest first.
  const std::vector<uint16_t>& spare_codes() const { return spare_; }

 private:
  uint32_t plain_sym(uint16_t code) const;

  std::vector<uint32_t> plain_syms_;              // key → its keysym at level 1 without locks
  std::unordered_map<uint32_t, uint16_t> plain_;  // and back, the lowest key first
  std::unordered_map<char32_t, LayoutTap> taps_;
  std::optional<LayoutTap> return_tap_;
  std::optional<LayoutTap> tab_tap_;
  std::optional<uint16_t> shift_;
  std::optional<uint16_t> level3_;
  std::vector<uint16_t> spare_;
};

// The key each held key went down on, so that it comes up on the same one
// whatever happened to the layout meanwhile.
class KeyRoutes {
 public:
  // The stroke with the key that `lookup` gives, or with the key it went down on.
  KeyStroke route(const KeymapLookup& lookup, KeyStroke stroke);

 private:
  std::map<uint16_t, uint16_t> held_;
};

}  // namespace korvel
