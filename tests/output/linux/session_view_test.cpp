#include "output/linux/session_view.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <fstream>

namespace korvel {
namespace {

TEST(SessionView, ReadsTheSystemsKeyboardSetting) {
  const std::pair<const char*, std::optional<KeyboardSetting>> cases[] = {
      {"# KEYBOARD CONFIGURATION FILE\nXKBMODEL=\"pc105\"\nXKBLAYOUT=\"fr\"\nXKBVARIANT=\"\"\nXKBOPTIONS=\"\"\n",
       KeyboardSetting{"fr", "", ""}},
      {"XKBLAYOUT=de,us\r\nXKBVARIANT='nodeadkeys,'\nXKBOPTIONS=grp:alt_shift_toggle", KeyboardSetting{"de,us", "nodeadkeys,", "grp:alt_shift_toggle"}},
      {"XKBMODEL=\"pc105\"\n# XKBLAYOUT=\"fr\"\n", std::nullopt},
      {"XKBLAYOUTS=\"fr\"\nXKBLAYOUT=\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_keyboard_setting(text), expected) << text;
}

TEST(SessionView, TheSystemsLayoutElseAUsKeyboard) {
  const std::string path = ::testing::TempDir() + "/keyboard";
  std::ofstream(path) << "XKBLAYOUT=\"fr\"\n";
  auto french = system_session_view(path);
  EXPECT_EQ(french->source(), "the system's keyboard setting (fr)");
  ASSERT_TRUE(french->layout());
  EXPECT_EQ(french->layout()->key_for(KEY_A), KEY_Q);
  EXPECT_FALSE(french->screen());

  std::ofstream(path) << "XKBLAYOUT=\"no-such-layout\"\n";
  auto fallback = system_session_view(path);
  EXPECT_EQ(fallback->source(), "a US keyboard");
  ASSERT_TRUE(fallback->layout());
  EXPECT_EQ(fallback->layout()->key_for(KEY_A), KEY_A);
  EXPECT_EQ(system_session_view(path + ".missing")->source(), "a US keyboard");
}

}  // namespace
}  // namespace korvel
