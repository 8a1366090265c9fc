/*
 * Builds XKB keymap text for a virtual keyboard and plans how to type text with it. Base keys get
 * keysyms from a table of named keys or from the US layout, at X keycode = event code + 8. A ring
 * of spare keycodes is rebound to characters no base key types. plan() splits text into steps,
 * each with its taps and, when a spare was rebound, the keymap text to load before those taps. The
 * spare bindings persist across plan() calls.
 */
#include "output/linux/virtual_keymap.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "output/linux/evdev_keys.h"
#include "output/linux/us_layout.h"

namespace korvel {
namespace {

// Keys that type no character, by input event code.
constexpr std::pair<uint16_t, KeySymbol> kNamed[] = {
    {KEY_ENTER, 0xFF0D},      {KEY_TAB, 0xFF09},           {KEY_ESC, 0xFF1B},          {KEY_BACKSPACE, 0xFF08},
    {KEY_DELETE, 0xFFFF},     {KEY_HOME, 0xFF50},          {KEY_END, 0xFF57},          {KEY_PAGEUP, 0xFF55},
    {KEY_PAGEDOWN, 0xFF56},   {KEY_LEFT, 0xFF51},          {KEY_UP, 0xFF52},           {KEY_RIGHT, 0xFF53},
    {KEY_DOWN, 0xFF54},       {KEY_F1, 0xFFBE},            {KEY_F2, 0xFFBF},           {KEY_F3, 0xFFC0},
    {KEY_F4, 0xFFC1},         {KEY_F5, 0xFFC2},            {KEY_F6, 0xFFC3},           {KEY_F7, 0xFFC4},
    {KEY_F8, 0xFFC5},         {KEY_F9, 0xFFC6},            {KEY_F10, 0xFFC7},          {KEY_F11, 0xFFC8},
    {KEY_F12, 0xFFC9},        {KEY_LEFTSHIFT, 0xFFE1},     {KEY_RIGHTSHIFT, 0xFFE2},   {KEY_LEFTCTRL, 0xFFE3},
    {KEY_RIGHTCTRL, 0xFFE4},  {KEY_LEFTALT, 0xFFE9},       {KEY_RIGHTALT, 0xFFEA},     {KEY_LEFTMETA, 0xFFEB},
    {KEY_RIGHTMETA, 0xFFEC},  {KEY_VOLUMEUP, 0x1008FF13},  {KEY_VOLUMEDOWN, 0x1008FF11}, {KEY_MUTE, 0x1008FF12},
    {KEY_PLAYPAUSE, 0x1008FF14}, {KEY_NEXTSONG, 0x1008FF17}, {KEY_PREVIOUSSONG, 0x1008FF16},
};

// Which modifier group each of the left and right modifier keys belongs to.
constexpr std::pair<uint16_t, uint32_t> kModifiers[] = {
    {KEY_LEFTSHIFT, kShiftMask}, {KEY_RIGHTSHIFT, kShiftMask}, {KEY_LEFTCTRL, kControlMask},
    {KEY_RIGHTCTRL, kControlMask}, {KEY_LEFTALT, kAltMask},    {KEY_RIGHTALT, kAltMask},
    {KEY_LEFTMETA, kSuperMask},  {KEY_RIGHTMETA, kSuperMask},
};

// Every key of the keymap besides the spare ones: the keys the remote names, and
// the right-hand modifiers.
const std::vector<uint16_t>& base_keys() {
  // Built once: the union of the event keys and the named keys, sorted and without duplicates
  // thanks to the set.
  static const std::vector<uint16_t> keys = [] {
    std::set<uint16_t> all(every_event_key().begin(), every_event_key().end());
    for (const auto& [code, symbol] : kNamed) all.insert(code);
    return std::vector<uint16_t>(all.begin(), all.end());
  }();
  return keys;
}

std::string hex(KeySymbol symbol) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", symbol);
  return text;
}

}  // namespace

// A key that is not a modifier gives 0.
uint32_t modifier_mask(uint16_t code) {
  for (const auto& [key, mask] : kModifiers) {
    if (key == code) return mask;
  }
  return 0;
}

// Named keys get one symbol. Other keys scan printable ASCII 0x20..0x7E through the US layout and
// keep the first character for each level. For KEY_1, '!' (0x21) fills level 1 and '1' (0x31)
// fills level 0. A key that types nothing gives {0, 0}.
std::array<KeySymbol, 2> VirtualKeymap::keysyms(uint16_t code) {
  for (const auto& [key, symbol] : kNamed) {
    if (key == code) return {symbol, 0};
  }
  std::array<KeySymbol, 2> out{};
  for (char32_t c = 0x20; c <= 0x7E; ++c) {
    const auto key = us_layout_key(c);
    if (key && key->code == code && out[key->shift ? 1 : 0] == 0) out[key->shift ? 1 : 0] = keysym_for(c);
  }
  return out;
}

std::string VirtualKeymap::text() const {
  // Keysyms as numbers: every one of them, Unicode ones included, has that form in XKB.
  std::string keycodes = "xkb_keycodes \"korvel\" {\n  minimum = 8;\n  maximum = 255;\n";
  std::string symbols = "xkb_symbols \"korvel\" {\n";
  auto add = [&](uint32_t keycode, const std::array<KeySymbol, 2>& syms) {
    const std::string name = "<K" + std::to_string(keycode) + ">";
    keycodes += "  " + name + " = " + std::to_string(keycode) + ";\n";
    symbols += "  key " + name + " { [ " + hex(syms[0]) + (syms[1] ? ", " + hex(syms[1]) : "") + " ] };\n";
  };
  for (uint16_t code : base_keys()) {
    const auto syms = keysyms(code);
    // Keys with no symbol are left out, and X keycodes sit 8 above event codes.
    if (syms[0] != 0) add(code + 8u, syms);
  }
  for (size_t i = 0; i < spares_.size(); ++i) {
    // Unbound spares (symbol 0) are left out of the keymap.
    if (spares_[i] != 0) add(kFirstSpare + static_cast<uint32_t>(i), {spares_[i], 0});
  }
  const std::pair<const char*, uint32_t> maps[] = {
      {"Shift", kShiftMask}, {"Control", kControlMask}, {"Mod1", kAltMask}, {"Mod4", kSuperMask}};
  for (const auto& [name, mask] : maps) {
    std::string keys;
    for (const auto& [code, m] : kModifiers) {
      // Lists each key of the group: Shift gets <K50>, <K62> from KEY_LEFTSHIFT 42 and
      // KEY_RIGHTSHIFT 54 plus 8.
      if (m == mask) keys += std::string(keys.empty() ? "" : ", ") + "<K" + std::to_string(code + 8) + ">";
    }
    symbols += std::string("  modifier_map ") + name + " { " + keys + " };\n";
  }
  return "xkb_keymap {\n" + keycodes + "};\nxkb_types \"korvel\" { include \"complete\" };\n" +
         "xkb_compat \"korvel\" { include \"complete\" };\n" + symbols + "};\n};\n";
}

// Base keys are searched before spares, and level 0 before level 1, so the first key typing the
// symbol wins; level 1 is reported as shifted.
std::optional<VirtualKey> VirtualKeymap::find(KeySymbol symbol) const {
  for (uint16_t code : base_keys()) {
    const auto syms = keysyms(code);
    if (syms[0] == symbol) return VirtualKey{code + 8u, false};
    if (syms[1] == symbol) return VirtualKey{code + 8u, true};
  }
  for (size_t i = 0; i < spares_.size(); ++i) {
    if (spares_[i] == symbol) return VirtualKey{kFirstSpare + static_cast<uint32_t>(i), false};
  }
  return std::nullopt;
}

std::vector<TypingStep> VirtualKeymap::plan(const std::u32string& characters) {
  std::vector<TypingStep> steps(1);
  std::set<size_t> used;  // spare keycodes the current step taps: not to be rebound within it
  bool bound = false;
  // Finishes the current step, attaching keymap text only if a spare was rebound in it, and opens
  // an empty step.
  auto close_step = [&] {
    if (bound) steps.back().keymap = text();
    steps.emplace_back();
    used.clear();
    bound = false;
  };
  for (char32_t c : characters) {
    const KeySymbol symbol = keysym_for(c);
    auto key = find(symbol);
    if (!key) {
      // Every spare is tapped in this step already; rebinding one would change what those taps
      // type once the keymap loads, so a new step begins.
      if (used.size() == spares_.size()) close_step();
      while (used.count(next_spare_)) next_spare_ = (next_spare_ + 1) % spares_.size();
      spares_[next_spare_] = symbol;
      key = VirtualKey{kFirstSpare + static_cast<uint32_t>(next_spare_), false};
      next_spare_ = (next_spare_ + 1) % spares_.size();
      bound = true;
    }
    // A spare found already bound from earlier is also marked used, so it is not rebound within
    // this step.
    if (key->keycode >= kFirstSpare) used.insert(key->keycode - kFirstSpare);
    steps.back().taps.push_back(*key);
  }
  if (bound) steps.back().keymap = text();
  // Only empty input leaves the first step without taps, so it yields no steps at all.
  if (steps.back().taps.empty()) steps.pop_back();
  return steps;
}

}  // namespace korvel
