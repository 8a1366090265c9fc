/*
 * Pins how chord_for maps a key code and modifier bits to a Chord, and the exact text
 * chord_debug_text produces, using table cases whose comments name the rule each one exercises.
 */
#include <gtest/gtest.h>

#include "output/input_sink.h"

namespace korvel {
namespace {

struct ChordCase {
  uint16_t key;
  uint16_t mods;
  Chord chord;
};

// Which bits count depends on the key: for 0x30, bits 2 and 4 are ignored and adding bit 3 gives
// ctrl instead of alt, while for 0x08, bits 0, 1, 2 and 4 together set all four flags.
TEST(ChordFor, MapsByTheFourRulesInOrder) {
  const ChordCase cases[] = {
      {0x30, 1, {.alt = true, .key = 0x30}},                         // Alt+Tab
      {0x30, 3, {.shift = true, .alt = true, .key = 0x30}},          // with Shift
      {0x30, 1 | 4 | 16, {.alt = true, .key = 0x30}},                // bits 2 and 4 ignored
      {0x30, 9, {.ctrl = true, .key = 0x30}},                        // bit 3 falls through
      {0x7E, 8, {.meta = true}},                                     // Windows key alone
      {0x7E, 8 | 32, {.meta = true}},                                // bits 5..15 never matter
      {0x7E, 9, {.ctrl = true, .key = 0x7E}},
      {0x67, 0, {.meta = true, .key = 0x02}},                        // Win+D
      {0x67, 2, {.shift = true, .key = 0x67}},
      {0x67, 0x100, {.key = 0x67}},                                  // rule 3 needs all bits clear
      {0x08, 1 | 2 | 4 | 16, {true, true, true, true, 0x08}},
      {0x08, 8, {.ctrl = true, .key = 0x08}},
  };
  for (const ChordCase& c : cases) {
    EXPECT_EQ(chord_for(c.key, c.mods), c.chord) << "key " << c.key << " mods " << c.mods;
  }
}

// Fields print in the order ctrl, shift, alt, meta, key, the same order the positional case above
// relies on, and an absent key prints None.
TEST(ChordDebugText, NamesEveryField) {
  EXPECT_EQ(chord_debug_text({.ctrl = true, .key = 8}),
            "Chord { ctrl: true, shift: false, alt: false, meta: false, key: Some(8) }");
  EXPECT_EQ(chord_debug_text({.shift = true, .alt = true, .meta = true}),
            "Chord { ctrl: false, shift: true, alt: true, meta: true, key: None }");
}

}  // namespace
}  // namespace korvel
