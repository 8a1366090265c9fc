#include "output/linux/keymap_lookup.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

namespace korvel {
namespace {

// Real layouts from the system's keyboard descriptions (xkb-data).
class KeymapLookupTest : public ::testing::Test {
 protected:
  KeymapLookup lookup(const std::string& layouts, LayoutState state = {}, const std::string& variant = {}) {
    XkbKeymapPtr keymap = keymap_from_names(context.get(), layouts, variant);
    EXPECT_TRUE(keymap) << layouts;
    return KeymapLookup(keymap.get(), state);
  }
  uint32_t caps_lock(const std::string& layout) {
    XkbKeymapPtr keymap = keymap_from_names(context.get(), layout);
    return 1u << xkb_keymap_mod_get_index(keymap.get(), XKB_MOD_NAME_CAPS);
  }
  XkbContextPtr context = new_xkb_context();
};

TEST_F(KeymapLookupTest, KeysFollowWhatTheyTypeAndKeepTheirPlaceWithoutACharacter) {
  struct Case {
    const char* layouts;
    uint32_t group;
    uint16_t us;
    uint16_t expected;
  };
  const Case cases[] = {
      {"us", 0, KEY_A, KEY_A},          {"us", 0, KEY_SLASH, KEY_SLASH},
      // AZERTY: "a" and "q", "z" and "w" trade places, "m" sits at the US semicolon.
      {"fr", 0, KEY_A, KEY_Q},          {"fr", 0, KEY_Q, KEY_A},            {"fr", 0, KEY_W, KEY_Z},
      {"fr", 0, KEY_M, KEY_SEMICOLON},
      // Digits need Shift on AZERTY: no key types them alone, so the position holds.
      {"fr", 0, KEY_1, KEY_1},
      // QWERTZ: "y" and "z" trade places, "-" is at the US slash, "/" needs Shift.
      {"de", 0, KEY_Z, KEY_Y},          {"de", 0, KEY_Y, KEY_Z},            {"de", 0, KEY_SLASH, KEY_SLASH},
      {"de", 0, KEY_MINUS, KEY_SLASH},
      // Keys without a character never move.
      {"fr", 0, KEY_ENTER, KEY_ENTER},  {"fr", 0, KEY_F5, KEY_F5},          {"fr", 0, KEY_LEFTCTRL, KEY_LEFTCTRL},
      {"fr", 0, KEY_VOLUMEUP, KEY_VOLUMEUP},
      // The active group decides; a group with no Latin letters keeps the positions.
      {"us,fr", 0, KEY_A, KEY_A},       {"us,fr", 1, KEY_A, KEY_Q},         {"fr,us", 1, KEY_A, KEY_A},
      {"ru", 0, KEY_A, KEY_A},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lookup(c.layouts, {c.group, 0}).key_for(c.us), c.expected) << c.layouts << " group " << c.group
                                                                          << " key " << c.us;
  }
}

TEST_F(KeymapLookupTest, CapsLockChangesNeitherTheChosenKeyNorTheTypedText) {
  const KeymapLookup locked = lookup("fr", {0, caps_lock("fr")});
  EXPECT_EQ(locked.key_for(KEY_A), KEY_Q);
  // With Caps Lock on, Shift gives the small letter back.
  EXPECT_EQ(locked.tap_for(U'a'), (LayoutTap{KEY_Q, true, false}));
  EXPECT_EQ(locked.tap_for(U'A'), (LayoutTap{KEY_Q, false, false}));
}

TEST_F(KeymapLookupTest, CharactersWithTheirModifiers) {
  struct Case {
    const char* layouts;
    uint32_t group;
    char32_t c;
    std::optional<LayoutTap> expected;
  };
  const Case cases[] = {
      {"us", 0, U'a', LayoutTap{KEY_A, false, false}},
      {"us", 0, U'A', LayoutTap{KEY_A, true, false}},
      {"us", 0, U'!', LayoutTap{KEY_1, true, false}},
      {"us", 0, U'\n', LayoutTap{KEY_ENTER, false, false}},
      {"us", 0, U'\t', LayoutTap{KEY_TAB, false, false}},
      {"us", 0, U'\u00F1', std::nullopt},
      {"fr", 0, U'a', LayoutTap{KEY_Q, false, false}},
      {"fr", 0, U'1', LayoutTap{KEY_1, true, false}},
      {"fr", 0, U'\u00E9', LayoutTap{KEY_2, false, false}},
      {"fr", 0, U'\u20AC', LayoutTap{KEY_E, false, true}},  // AltGr+E, a keysym of its own (EuroSign)
      {"fr", 0, U'@', LayoutTap{KEY_0, false, true}},
      {"de", 0, U'\u00DF', LayoutTap{KEY_MINUS, false, false}},
      {"de", 0, U'z', LayoutTap{KEY_Y, false, false}},
      {"es", 0, U'\u00F1', LayoutTap{KEY_SEMICOLON, false, false}},
      {"es", 0, U'\u00D1', LayoutTap{KEY_SEMICOLON, true, false}},
      {"us,ru", 1, U'a', std::nullopt},
      {"us,ru", 1, U'\u0444', LayoutTap{KEY_A, false, false}},
      {"us", 0, U'\U0001F600', std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lookup(c.layouts, {c.group, 0}).tap_for(c.c), c.expected)
        << c.layouts << " group " << c.group << " U+" << std::hex << static_cast<unsigned>(c.c);
  }
  const KeymapLookup fr = lookup("fr");
  EXPECT_EQ(fr.shift_code(), KEY_LEFTSHIFT);
  EXPECT_EQ(fr.level3_code(), KEY_RIGHTALT);
}

TEST_F(KeymapLookupTest, AHeldKeyComesUpWhereItWentDownAfterTheLayoutChanged) {
  const KeymapLookup fr = lookup("fr");
  const KeymapLookup us = lookup("us");
  KeyRoutes routes;
  EXPECT_EQ(routes.route(fr, {KEY_A, true}), (KeyStroke{KEY_Q, true}));
  EXPECT_EQ(routes.route(us, {KEY_A, true}), (KeyStroke{KEY_Q, true}));  // a repeat
  EXPECT_EQ(routes.route(us, {KEY_A, false}), (KeyStroke{KEY_Q, false}));
  EXPECT_EQ(routes.route(us, {KEY_A, true}), (KeyStroke{KEY_A, true}));
  EXPECT_EQ(routes.route(fr, {BTN_LEFT, true}), (KeyStroke{BTN_LEFT, true}));
}

}  // namespace
}  // namespace korvel
