#include "output/linux/x_keymap.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// Keycodes 8..15 with four keysyms each (plain, Shift, and two unused), then
// the AltGr columns 4 and 5 on keycode 12.
Keymap small_keymap(bool with_altgr = true) {
  Keymap k;
  k.min_keycode = 8;
  k.per_keycode = 6;
  k.symbols = {
      0,      0,      0, 0, 0,      0,       // 8: spare
      'a',    'A',    0, 0, 0,      0,       // 9
      0xFFE1, 0,      0, 0, 0,      0,       // 10: Shift_L
      0xFF0D, 0,      0, 0, 0,      0,       // 11: Return
      'e',    'E',    0, 0, 0x20AC, 0xA2,    // 12: AltGr gives € (as its Unicode keysym here) and ¢
      0,      0,      0, 0, 0,      0,       // 13: spare
      0xFE03, 0,      0, 0, 0,      0,       // 14: ISO_Level3_Shift
      0,      0,      0, 0, 0,      0,       // 15: spare
  };
  if (!with_altgr) k.symbols[6 * 6] = 0;
  return k;
}

TEST(XKeymap, KeysymsOfCharacters) {
  EXPECT_EQ(keysym_for(U'a'), 0x61u);
  EXPECT_EQ(keysym_for(U'\u00F1'), 0xF1u);
  EXPECT_EQ(keysym_for(U'\u20AC'), 0x010020ACu);
  EXPECT_EQ(keysym_for(U'\U0001F600'), 0x0101F600u);
  EXPECT_EQ(keysym_for(U'\n'), 0xFF0Du);
  EXPECT_EQ(keysym_for(U'\t'), 0xFF09u);
  EXPECT_EQ(keysym_for(U'\u0085'), 0x01000085u);  // a C1 control is not Latin-1 text
}

TEST(XKeymap, FindsKeysWithTheirModifiers) {
  const Keymap k = small_keymap();
  EXPECT_EQ(find_key(k, 'a'), (KeyTap{9, false, false}));
  EXPECT_EQ(find_key(k, 'A'), (KeyTap{9, true, false}));
  EXPECT_EQ(find_key(k, 0x20AC), (KeyTap{12, false, true}));
  EXPECT_EQ(find_key(k, 0xA2), (KeyTap{12, true, true}));
  EXPECT_FALSE(find_key(k, 'z'));
  // Without an AltGr key its columns can't be reached.
  EXPECT_FALSE(find_key(small_keymap(false), 0x20AC));
  EXPECT_EQ(spare_keycodes(small_keymap()), (std::vector<uint8_t>{8, 13, 15}));
}

TEST(XKeymap, PlanBindsSpareKeycodesInBatchesAndSharesRepeats) {
  // Five missing characters, one twice, and three spare keycodes: two batches.
  const TextPlan plan = plan_text(U"a\u00F1\u00F1\U0001F600z\nA\u00FFq", small_keymap());
  ASSERT_EQ(plan.batches.size(), 2u);
  const auto& first = plan.batches[0];
  EXPECT_EQ(first.bind, (std::vector<std::pair<uint8_t, KeySymbol>>{{8, 0xF1}, {13, 0x0101F600}, {15, 'z'}}));
  EXPECT_EQ(first.taps, (std::vector<KeyTap>{{9, false, false}, {8, false, false}, {8, false, false},
                                             {13, false, false}, {15, false, false}, {11, false, false},
                                             {9, true, false}}));
  const auto& second = plan.batches[1];
  EXPECT_EQ(second.bind, (std::vector<std::pair<uint8_t, KeySymbol>>{{8, 0xFF}, {13, 'q'}}));
  EXPECT_EQ(second.taps, (std::vector<KeyTap>{{8, false, false}, {13, false, false}}));
  EXPECT_TRUE(plan.dropped.empty());
}

TEST(XKeymap, WithoutSpareKeycodesMissingCharactersAreDropped) {
  Keymap k = small_keymap();
  k.symbols.resize(5 * 6);                    // keycodes 8..12
  k.symbols[0] = 'x';                         // no spare left
  const TextPlan plan = plan_text(U"a\u00F1e", k);
  ASSERT_EQ(plan.batches.size(), 1u);
  EXPECT_TRUE(plan.batches[0].bind.empty());
  EXPECT_EQ(plan.batches[0].taps, (std::vector<KeyTap>{{9, false, false}, {12, false, false}}));
  EXPECT_EQ(plan.dropped, U"\u00F1");
}

}  // namespace
}  // namespace korvel
