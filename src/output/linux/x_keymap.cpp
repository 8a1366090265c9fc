#include "output/linux/x_keymap.h"

#include <algorithm>

namespace korvel {
namespace {

constexpr KeySymbol kReturn = 0xFF0D;
constexpr KeySymbol kTab = 0xFF09;
constexpr KeySymbol kShiftL = 0xFFE1;
constexpr KeySymbol kLevel3Shift = 0xFE03;

std::optional<uint8_t> keycode_of(const Keymap& keymap, KeySymbol symbol) {
  for (int kc = keymap.min_keycode; kc <= keymap.max_keycode(); ++kc) {
    for (int col = 0; col < keymap.per_keycode; ++col) {
      if (keymap.at(kc, col) == symbol) return static_cast<uint8_t>(kc);
    }
  }
  return std::nullopt;
}

}  // namespace

KeySymbol Keymap::at(int keycode, int column) const {
  if (column >= per_keycode || keycode < min_keycode || keycode > max_keycode()) return 0;
  return symbols[static_cast<size_t>(keycode - min_keycode) * per_keycode + column];
}

KeySymbol keysym_for(char32_t c) {
  if (c == U'\n') return kReturn;
  if (c == U'\t') return kTab;
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return c;
  return 0x01000000 + c;
}

std::optional<uint8_t> shift_keycode(const Keymap& keymap) { return keycode_of(keymap, kShiftL); }
std::optional<uint8_t> altgr_keycode(const Keymap& keymap) { return keycode_of(keymap, kLevel3Shift); }

std::optional<KeyTap> find_key(const Keymap& keymap, KeySymbol symbol) {
  const bool has_shift = shift_keycode(keymap).has_value();
  const bool has_altgr = altgr_keycode(keymap).has_value();
  struct Column {
    int index;
    bool shift;
    bool altgr;
  };
  const Column columns[] = {{0, false, false}, {1, true, false}, {4, false, true}, {5, true, true}};
  for (const Column& col : columns) {
    if ((col.shift && !has_shift) || (col.altgr && !has_altgr)) continue;
    for (int kc = keymap.min_keycode; kc <= keymap.max_keycode(); ++kc) {
      if (keymap.at(kc, col.index) == symbol) return KeyTap{static_cast<uint8_t>(kc), col.shift, col.altgr};
    }
  }
  return std::nullopt;
}

std::vector<uint8_t> spare_keycodes(const Keymap& keymap) {
  std::vector<uint8_t> out;
  for (int kc = keymap.min_keycode; kc <= keymap.max_keycode() && kc <= 255; ++kc) {
    bool empty = true;
    for (int col = 0; col < keymap.per_keycode; ++col) empty = empty && keymap.at(kc, col) == 0;
    if (empty) out.push_back(static_cast<uint8_t>(kc));
  }
  return out;
}

TextPlan plan_text(const std::u32string& characters, const Keymap& keymap) {
  const std::vector<uint8_t> spare = spare_keycodes(keymap);
  TextPlan plan;
  TextBatch batch;
  for (const char32_t c : characters) {
    const KeySymbol symbol = keysym_for(c);
    if (auto tap = find_key(keymap, symbol)) {
      batch.taps.push_back(*tap);
      continue;
    }
    if (spare.empty()) {
      plan.dropped.push_back(c);
      continue;
    }
    // The same character twice in a batch shares its keycode.
    auto bound = std::ranges::find(batch.bind, symbol, &std::pair<uint8_t, KeySymbol>::second);
    if (bound == batch.bind.end()) {
      if (batch.bind.size() == spare.size()) {
        plan.batches.push_back(std::move(batch));
        batch = {};
      }
      batch.bind.emplace_back(spare[batch.bind.size()], symbol);
      bound = batch.bind.end() - 1;
    }
    batch.taps.push_back({bound->first, false, false});
  }
  if (!batch.taps.empty()) plan.batches.push_back(std::move(batch));
  return plan;
}

}  // namespace korvel
