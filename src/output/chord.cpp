/*
 * Maps a key code and the remote's modifier bits to the chord to press, with three special cases
 * checked before the plain mapping. Also formats a chord for debug logs.
 */
#include "output/input_sink.h"

namespace korvel {
namespace {

constexpr uint16_t kTab = 0x30;
constexpr uint16_t kUpArrow = 0x7E;
constexpr uint16_t kF11 = 0x67;
constexpr uint16_t kD = 0x02;

// Bit n of the remote's modifier mask.
bool bit(uint16_t mods, int n) { return (mods >> n) & 1u; }

const char* flag(bool value) { return value ? "true" : "false"; }

}  // namespace

Chord chord_for(uint16_t key, uint16_t mods) {
  // Alt+Tab (with Shift): the remote sends it as bit 0 without bit 3.
  if (key == kTab && bit(mods, 0) && !bit(mods, 3)) {
    // Bit 0 turns into alt here instead of ctrl; only shift is carried over.
    return Chord{.ctrl = false, .shift = bit(mods, 1), .alt = true, .meta = false, .key = kTab};
  }
  // The Windows key alone.
  if (key == kUpArrow && bit(mods, 3) && !bit(mods, 0) && !bit(mods, 1) && !bit(mods, 2) && !bit(mods, 4)) {
    // Sets only meta, from the up arrow with bit 3 and no other modifier bits.
    return Chord{.meta = true};
  }
  // Windows key + D (show the desktop).
  if (key == kF11 && mods == 0) {
    // Only with no modifier bits at all; F11 with any modifier falls through to the plain mapping.
    return Chord{.meta = true, .key = kD};
  }
  // Bits 0 and 3 both give ctrl; for example, mods 6 (bits 1 and 2) gives shift and alt on the key
  // as sent.
  return Chord{.ctrl = bit(mods, 0) || bit(mods, 3),
               .shift = bit(mods, 1),
               .alt = bit(mods, 2),
               .meta = bit(mods, 4),
               .key = key};
}

std::string chord_debug_text(const Chord& chord) {
  // Gives for example "Chord { ctrl: true, shift: false, alt: false, meta: false, key: Some(48)
  // }".
  std::string text = "Chord { ctrl: ";
  text += flag(chord.ctrl);
  text += ", shift: ";
  text += flag(chord.shift);
  text += ", alt: ";
  text += flag(chord.alt);
  text += ", meta: ";
  text += flag(chord.meta);
  text += ", key: ";
  if (chord.key) {
    text += "Some(" + std::to_string(*chord.key) + ")";
  } else {
    text += "None";
  }
  text += " }";
  return text;
}

}  // namespace korvel
