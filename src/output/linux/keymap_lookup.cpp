#include "output/linux/keymap_lookup.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <span>

#include "output/linux/us_layout.h"

namespace korvel {
namespace {

constexpr uint32_t kEvdevOffset = 8;  // xkb keycode = input event code + 8
constexpr uint32_t kLastKeycode = kLastLayoutKey + kEvdevOffset;

struct XkbStateFree {
  void operator()(xkb_state* state) const { xkb_state_unref(state); }
};
using XkbStatePtr = std::unique_ptr<xkb_state, XkbStateFree>;

// The symbols a key has at one level of one layout, for the key's own layout count.
std::span<const xkb_keysym_t> syms_at(xkb_keymap* keymap, xkb_keycode_t kc, xkb_layout_index_t layout,
                                      xkb_level_index_t level) {
  const xkb_keysym_t* syms = nullptr;
  const int n = xkb_keymap_key_get_syms_by_level(keymap, kc, layout, level, &syms);
  return {syms, n > 0 ? static_cast<size_t>(n) : 0};
}

bool has_symbols(xkb_keymap* keymap, xkb_keycode_t kc) {
  const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, kc);
  for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
    const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, kc, layout);
    for (xkb_level_index_t level = 0; level < levels; ++level) {
      if (!syms_at(keymap, kc, layout, level).empty()) return true;
    }
  }
  return false;
}

}  // namespace

void XkbContextFree::operator()(xkb_context* context) const { xkb_context_unref(context); }
void XkbKeymapFree::operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }

XkbContextPtr new_xkb_context() {
  // The receiver reads no XKB_DEFAULT_* variables: what it types follows the desktop, not its own environment.
  XkbContextPtr context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
  if (context) xkb_context_set_log_level(context.get(), XKB_LOG_LEVEL_CRITICAL);
  return context;
}

XkbKeymapPtr keymap_from_names(xkb_context* context, const std::string& layout, const std::string& variant,
                               const std::string& options) {
  const xkb_rule_names names{"evdev", "pc105", layout.c_str(), variant.c_str(), options.c_str()};
  return XkbKeymapPtr(xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

KeymapLookup::KeymapLookup(xkb_keymap* keymap, LayoutState state) {
  const xkb_keycode_t min = std::max(xkb_keymap_min_keycode(keymap), kEvdevOffset);
  const xkb_keycode_t max = std::min(xkb_keymap_max_keycode(keymap), kLastKeycode);

  // Level 1 of each key in the active group, without any lock: the key's own character.
  XkbStatePtr plain(xkb_state_new(keymap));
  if (!plain) return;
  xkb_state_update_mask(plain.get(), 0, 0, 0, 0, 0, state.group);
  plain_syms_.assign(max + 1 - kEvdevOffset, XKB_KEY_NoSymbol);
  for (xkb_keycode_t kc = min; kc <= max; ++kc) {
    const uint16_t code = static_cast<uint16_t>(kc - kEvdevOffset);
    if (!has_symbols(keymap, kc)) {
      spare_.push_back(code);
      continue;
    }
    const auto syms = syms_at(keymap, kc, xkb_state_key_get_layout(plain.get(), kc), 0);
    if (syms.size() != 1) continue;
    plain_syms_[code] = syms[0];
    plain_.emplace(syms[0], code);  // the lowest key wins
  }

  auto plain_key = [this](uint32_t sym) -> std::optional<uint16_t> {
    const auto it = plain_.find(sym);
    return it == plain_.end() ? std::nullopt : std::optional<uint16_t>(it->second);
  };
  shift_ = plain_key(XKB_KEY_Shift_L);
  if (!shift_) shift_ = plain_key(XKB_KEY_Shift_R);
  // The right Alt key when it is AltGr, as on a real keyboard; else any key that is.
  level3_ = plain_sym(KEY_RIGHTALT) == XKB_KEY_ISO_Level3_Shift ? std::optional<uint16_t>(KEY_RIGHTALT)
                                                                 : plain_key(XKB_KEY_ISO_Level3_Shift);

  // Every key under each mix of the receiver's modifiers, with the locks as the
  // desktop has them: fewer modifiers first, then the lowest key.
  const std::pair<bool, bool> mixes[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& [shift, level3] : mixes) {
    if ((shift && !shift_) || (level3 && !level3_)) continue;
    XkbStatePtr pressed(xkb_state_new(keymap));
    if (!pressed) return;
    xkb_state_update_mask(pressed.get(), 0, 0, state.locked_mods, 0, 0, state.group);
    if (shift) xkb_state_update_key(pressed.get(), *shift_ + kEvdevOffset, XKB_KEY_DOWN);
    if (level3) xkb_state_update_key(pressed.get(), *level3_ + kEvdevOffset, XKB_KEY_DOWN);
    for (xkb_keycode_t kc = min; kc <= max; ++kc) {
      const uint16_t code = static_cast<uint16_t>(kc - kEvdevOffset);
      if (code == shift_ || code == level3_) continue;
      const xkb_keysym_t sym = xkb_state_key_get_one_sym(pressed.get(), kc);
      const LayoutTap tap{code, shift, level3};
      if (sym == XKB_KEY_Return && !return_tap_) return_tap_ = tap;
      if (sym == XKB_KEY_Tab && !tab_tap_) tab_tap_ = tap;
      // Return and Tab would count as carriage return and tab characters.
      if (sym == XKB_KEY_Return || sym == XKB_KEY_Tab) continue;
      if (const char32_t c = xkb_keysym_to_utf32(sym)) taps_.emplace(c, tap);
    }
  }
}

uint32_t KeymapLookup::plain_sym(uint16_t code) const {
  return code < plain_syms_.size() ? plain_syms_[code] : XKB_KEY_NoSymbol;
}

uint16_t KeymapLookup::key_for(uint16_t us_code) const {
  const auto c = us_layout_character(us_code);
  if (!c) return us_code;
  // A printable US character is its own keysym.
  const uint32_t sym = *c;
  if (plain_sym(us_code) == sym) return us_code;
  const auto it = plain_.find(sym);
  return it == plain_.end() ? us_code : it->second;
}

std::optional<LayoutTap> KeymapLookup::tap_for(char32_t c) const {
  if (c == U'\n') return return_tap_;
  if (c == U'\t') return tab_tap_;
  const auto it = taps_.find(c);
  return it == taps_.end() ? std::nullopt : std::optional<LayoutTap>(it->second);
}

KeyStroke KeyRoutes::route(const KeymapLookup& lookup, KeyStroke stroke) {
  if (is_mouse_button(stroke.code)) return stroke;
  const auto held = held_.find(stroke.code);
  uint16_t key = 0;
  if (held != held_.end()) {
    key = held->second;
  } else {
    key = lookup.key_for(stroke.code);
  }
  if (stroke.down) {
    held_[stroke.code] = key;
  } else if (held != held_.end()) {
    held_.erase(held);
  }
  return {key, stroke.down};
}

}  // namespace korvel
