#include "output/linux/x_keymap.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <string>
#include <string_view>

namespace korvel {
namespace {

// Keycodes 8..15: a, Shift, Return, e (AltGr gives € and ¢), AltGr; 8, 13 and 15
// (input event codes 0, 5 and 7) have no symbol unless FILL gives them x, y and w.
constexpr std::string_view kSmallKeymap = R"(xkb_keymap {
  xkb_keycodes { minimum = 8; maximum = 15; <AC01> = 9; <LFSH> = 10; <RTRN> = 11; <AD03> = 12; <RALT> = 14; FILL };
  xkb_types { include "complete" };
  xkb_compat { include "complete" };
  xkb_symbols {
    key <AC01> { [ a, A ] };
    key <LFSH> { [ Shift_L ] };
    key <RTRN> { [ Return ] };
    key <AD03> { type = "FOUR_LEVEL", [ e, E, EuroSign, cent ] };
    key <RALT> { [ ISO_Level3_Shift ] };
    modifier_map Shift { <LFSH> };
    modifier_map Mod5 { <RALT> };
  };
};)";

KeymapLookup small_lookup(bool spare = true) {
  std::string text(kSmallKeymap);
  const std::string fill = spare ? "<SP0> = 8; <SP7> = 15;" : "<AB01> = 8; <AB02> = 13; <AB03> = 15;";
  text.replace(text.find("FILL"), 4, fill);
  if (!spare) text.replace(text.find("modifier_map Shift"), 0, "key <AB01> { [ x ] }; key <AB02> { [ y ] }; key <AB03> { [ w ] };\n");
  XkbContextPtr context = new_xkb_context();
  XkbKeymapPtr keymap(xkb_keymap_new_from_string(context.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                 XKB_KEYMAP_COMPILE_NO_FLAGS));
  EXPECT_TRUE(keymap);
  return KeymapLookup(keymap.get(), {});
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

TEST(XKeymap, PlanBindsSpareKeysInBatchesAndSharesRepeats) {
  const KeymapLookup lookup = small_lookup();
  ASSERT_EQ(lookup.spare_codes(), (std::vector<uint16_t>{0, 5, 7}));
  // Five missing characters, one twice, and three spare keys: two batches. € and ¢ are on the layout.
  const TextPlan plan = plan_text(U"a\u00F1\u00F1\U0001F600z\nA\u00FFq\u20AC\u00A2", lookup);
  ASSERT_EQ(plan.batches.size(), 2u);
  const auto& first = plan.batches[0];
  EXPECT_EQ(first.bind, (std::vector<std::pair<uint16_t, KeySymbol>>{{0, 0xF1}, {5, 0x0101F600}, {7, 'z'}}));
  EXPECT_EQ(first.taps, (std::vector<LayoutTap>{{1, false, false}, {0, false, false}, {0, false, false},
                                                {5, false, false}, {7, false, false}, {3, false, false},
                                                {1, true, false}}));
  const auto& second = plan.batches[1];
  EXPECT_EQ(second.bind, (std::vector<std::pair<uint16_t, KeySymbol>>{{0, 0xFF}, {5, 'q'}}));
  EXPECT_EQ(second.taps, (std::vector<LayoutTap>{{0, false, false}, {5, false, false}, {4, false, true},
                                                 {4, true, true}}));
  EXPECT_TRUE(plan.dropped.empty());
}

TEST(XKeymap, WithoutSpareKeysMissingCharactersAreDropped) {
  const TextPlan plan = plan_text(U"a\u00F1e", small_lookup(false));
  ASSERT_EQ(plan.batches.size(), 1u);
  EXPECT_TRUE(plan.batches[0].bind.empty());
  EXPECT_EQ(plan.batches[0].taps, (std::vector<LayoutTap>{{1, false, false}, {4, false, false}}));
  EXPECT_EQ(plan.dropped, U"\u00F1");
}

}  // namespace
}  // namespace korvel
