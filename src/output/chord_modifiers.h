#pragma once
// Which modifiers a chord presses: those it sets, in the order ctrl, shift, alt,
// meta, except the ones whose family the remote already holds through `key`.
#include <array>
#include <cstdint>
#include <vector>

#include "output/input_sink.h"
#include "output/pressed_keys.h"

namespace korvel {

// One modifier as a back end names it: the key it presses and every key of its family.
struct ModifierKeys {
  uint16_t press = 0;
  std::vector<uint16_t> family;
};

// ctrl, shift, alt, meta.
using ModifierTable = std::array<ModifierKeys, 4>;

inline std::vector<uint16_t> chord_modifiers(const Chord& chord, const PressedKeys& held, const ModifierTable& table) {
  const std::array<bool, 4> wanted{chord.ctrl, chord.shift, chord.alt, chord.meta};
  std::vector<uint16_t> out;
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (wanted[i] && !held.holds_any(table[i].family)) out.push_back(table[i].press);
  }
  return out;
}

}  // namespace korvel
