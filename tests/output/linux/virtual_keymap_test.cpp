#include "output/linux/virtual_keymap.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>

#include "output/linux/evdev_keys.h"

namespace korvel {
namespace {

using Xkb = std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)>;

// The keymap as a compositor compiles it.
Xkb compile(const std::string& text) {
  std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                    xkb_context_unref);
  return Xkb(xkb_keymap_new_from_string(context.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                        XKB_KEYMAP_COMPILE_NO_FLAGS),
             xkb_keymap_unref);
}

// The keysym a keycode gives with the given modifier mask.
xkb_keysym_t typed(xkb_keymap* keymap, uint32_t keycode, uint32_t mods) {
  std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(keymap), xkb_state_unref);
  xkb_state_update_mask(state.get(), mods, 0, 0, 0, 0, 0);
  return xkb_state_key_get_one_sym(state.get(), keycode);
}

TEST(VirtualKeymap, KeysTypeWhatTheyTypeOnAUsKeyboard) {
  const Xkb keymap = compile(VirtualKeymap().text());
  ASSERT_TRUE(keymap);
  struct Case {
    uint16_t code;
    xkb_keysym_t plain;
    xkb_keysym_t shifted;
  };
  const Case cases[] = {
      {KEY_A, XKB_KEY_a, XKB_KEY_A},           {KEY_Q, XKB_KEY_q, XKB_KEY_Q},
      {KEY_2, XKB_KEY_2, XKB_KEY_at},          {KEY_SEMICOLON, XKB_KEY_semicolon, XKB_KEY_colon},
      {KEY_SPACE, XKB_KEY_space, XKB_KEY_space}, {KEY_ENTER, XKB_KEY_Return, XKB_KEY_Return},
      {KEY_LEFTCTRL, XKB_KEY_Control_L, XKB_KEY_Control_L}, {KEY_RIGHTCTRL, XKB_KEY_Control_R, XKB_KEY_Control_R},
      {KEY_LEFTMETA, XKB_KEY_Super_L, XKB_KEY_Super_L}, {KEY_F11, XKB_KEY_F11, XKB_KEY_F11},
      {KEY_VOLUMEUP, XKB_KEY_XF86AudioRaiseVolume, XKB_KEY_XF86AudioRaiseVolume},
      {KEY_PREVIOUSSONG, XKB_KEY_XF86AudioPrev, XKB_KEY_XF86AudioPrev},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(typed(keymap.get(), c.code + 8u, 0), c.plain) << c.code;
    EXPECT_EQ(typed(keymap.get(), c.code + 8u, kShiftMask), c.shifted) << c.code;
  }
  // Caps Lock is no part of the state a virtual keyboard sends; every key the remote names exists.
  for (uint16_t code : every_event_key()) EXPECT_NE(typed(keymap.get(), code + 8u, 0), XKB_KEY_NoSymbol) << code;
}

TEST(VirtualKeymap, ModifierKeysSetTheirMasks) {
  const Xkb keymap = compile(VirtualKeymap().text());
  ASSERT_TRUE(keymap);
  const std::pair<const char*, uint32_t> names[] = {
      {XKB_MOD_NAME_SHIFT, kShiftMask}, {XKB_MOD_NAME_CTRL, kControlMask}, {XKB_MOD_NAME_ALT, kAltMask},
      {XKB_MOD_NAME_LOGO, kSuperMask}};
  for (const auto& [name, mask] : names) EXPECT_EQ(1u << xkb_keymap_mod_get_index(keymap.get(), name), mask) << name;
  for (uint16_t code : {KEY_LEFTSHIFT, KEY_RIGHTCTRL, KEY_LEFTALT, KEY_RIGHTMETA}) {
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(keymap.get()), xkb_state_unref);
    xkb_state_update_key(state.get(), code + 8u, XKB_KEY_DOWN);
    EXPECT_EQ(xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_DEPRESSED), modifier_mask(code)) << code;
  }
  EXPECT_EQ(modifier_mask(KEY_A), 0u);
}

TEST(VirtualKeymap, TextBindsSpareKeycodesOnlyForCharactersOffTheUsKeys) {
  VirtualKeymap keymap;
  const auto steps = keymap.plan(U"a\u00F1\u20AC\U0001F600\nbA\u00F1");
  ASSERT_EQ(steps.size(), 1u);
  const uint32_t spare = VirtualKeymap::kFirstSpare;
  EXPECT_EQ(steps[0].taps, (std::vector<VirtualKey>{{KEY_A + 8u, false}, {spare, false}, {spare + 1, false},
                                                     {spare + 2, false}, {KEY_ENTER + 8u, false}, {KEY_B + 8u, false},
                                                     {KEY_A + 8u, true}, {spare, false}}));
  const Xkb compiled = compile(steps[0].keymap);
  ASSERT_TRUE(compiled);
  EXPECT_EQ(typed(compiled.get(), spare, 0), 0xF1u);
  EXPECT_EQ(typed(compiled.get(), spare, kShiftMask), 0xF1u);
  EXPECT_EQ(typed(compiled.get(), spare + 1, 0), 0x10020ACu);
  EXPECT_EQ(typed(compiled.get(), spare + 2, 0), 0x101F600u);

  // Characters already bound need no new keymap; plain ASCII never does.
  const auto again = keymap.plan(U"\u20ACz");
  ASSERT_EQ(again.size(), 1u);
  EXPECT_TRUE(again[0].keymap.empty());
  EXPECT_EQ(again[0].taps, (std::vector<VirtualKey>{{spare + 1, false}, {KEY_Z + 8u, false}}));
}

TEST(VirtualKeymap, MoreCharactersThanSpareKeycodesTypeInRounds) {
  VirtualKeymap keymap;
  const size_t spares = VirtualKeymap::kLastSpare - VirtualKeymap::kFirstSpare + 1;
  std::u32string text;
  for (size_t i = 0; i < spares + 3; ++i) text += static_cast<char32_t>(0x0410 + i);  // Cyrillic and on
  const auto steps = keymap.plan(text);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].taps.size(), spares);
  EXPECT_EQ(steps[1].taps.size(), 3u);
  // The second round reuses the oldest keycodes, each now with its new character.
  const Xkb second = compile(steps[1].keymap);
  ASSERT_TRUE(second);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(steps[1].taps[i].keycode, VirtualKeymap::kFirstSpare + i);
    EXPECT_EQ(typed(second.get(), steps[1].taps[i].keycode, 0), 0x01000000u + 0x0410 + spares + i);
  }
}

}  // namespace
}  // namespace korvel
