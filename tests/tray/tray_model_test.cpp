/*
 * Tests the pure text and menu logic of the tray: the status line and tooltip, the balloon and
 * welcome texts, fixed-length UTF-16 fields, the ordered menu item list built from MenuInputs,
 * detection of a setup install, and the firewall warning rule. Each function is checked alone from
 * plain inputs, except menu_items, whose output is compared item by item.
 */
#include "tray/tray_model.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace korvel {
namespace {

TEST(TrayModel, StatusLineAndTooltip) {
  struct Case {
    std::optional<SessionSummary> status;
    const char* line;
  };
  // SessionSummary holds a count and a Wi-Fi flag: one remote names its transport, more give the
  // count, and no session means waiting.
  const Case cases[] = {
      {std::nullopt, "Waiting for your iPhone"},
      {SessionSummary{1, false}, "Connected over Bluetooth"},
      {SessionSummary{1, true}, "Connected over Wi-Fi"},
      {SessionSummary{2, false}, "2 remotes connected"},
      {SessionSummary{3, true}, "3 remotes connected"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(status_line(c.status), c.line);
    EXPECT_EQ(tooltip_text(c.status), std::string("Korvel: ") + c.line);
  }
}

TEST(TrayModel, BalloonNamesTheComputer) {
  EXPECT_EQ(balloon_text("DESK-7"), "It waits here, by the clock. Open Korvel on your iPhone and choose DESK-7.");
  EXPECT_EQ(balloon_title, "Korvel is running");
  EXPECT_EQ(welcome_without_icon_text("DESK-7"),
            "It runs in the background. Open Korvel on your iPhone and choose DESK-7.");
}

// The text is converted to UTF-16 and kept to capacity minus one units, leaving room for the
// terminator: 200 characters become 127 for the tooltip, and a 63-unit title is kept whole.
TEST(TrayModel, FixedFieldsAreCutToCapacityMinusOne) {
  EXPECT_EQ(fixed_field("Korvel: Connected over Wi-Fi", tip_capacity), u"Korvel: Connected over Wi-Fi");
  EXPECT_EQ(fixed_field(std::string(200, 'x'), tip_capacity), std::u16string(127, u'x'));
  EXPECT_EQ(fixed_field(std::string(300, 'y'), info_capacity).size(), 255u);
  EXPECT_EQ(fixed_field(std::string(64, 'z'), info_title_capacity).size(), 63u);
  EXPECT_EQ(fixed_field(std::string(63, 'z'), info_title_capacity).size(), 63u);
  // Counted in UTF-16 units, not bytes: "é" is two bytes but one unit.
  std::string accents;
  // 130 "é" take 260 bytes but 130 units, and are cut to 127.
  for (int i = 0; i < 130; ++i) accents += "\xC3\xA9";
  EXPECT_EQ(fixed_field(accents, tip_capacity), std::u16string(127, u'\u00E9'));
}

TEST(TrayModel, FixedFieldNeverSplitsASurrogatePair) {
  // 126 ASCII units, then an emoji (two units): only one unit is left, so the pair goes.
  const std::string text = std::string(126, 'a') + "\xF0\x9F\x93\xB1";
  // 126 units plus a two-unit pair would be 128, past 127, so the whole pair is dropped; with 125
  // units the pair fits exactly.
  EXPECT_EQ(fixed_field(text, tip_capacity), std::u16string(126, u'a'));
  EXPECT_EQ(fixed_field(std::string(125, 'a') + "\xF0\x9F\x93\xB1", tip_capacity),
            std::u16string(125, u'a') + u"\U0001F4F1");
}

// Separators become "---", so each text keeps the index of its item.
std::vector<std::string> texts(const std::vector<MenuItem>& items) {
  std::vector<std::string> out;
  for (const MenuItem& i : items) out.push_back(i.separator ? "---" : i.text);
  return out;
}

TEST(TrayModel, MenuWithGamepadReady) {
  MenuInputs in;
  in.computer_name = "DESK-7";
  in.last_status = SessionSummary{2, true};
  in.start_at_sign_in = true;
  in.gamepad_ready = true;
  // The fields in order are separator, text, grayed, checked and command.
  const std::vector<MenuItem> expected = {
      {false, "Korvel on DESK-7", true, false, menu_none},
      {false, "2 remotes connected", true, false, menu_none},
      {true, "", false, false, menu_none},
      {false, "Start at sign-in", false, true, menu_start_at_sign_in},
      {false, "Gamepad: ready", true, false, menu_none},
      {false, "Open the log", false, false, menu_open_log},
      {false, "Help", false, false, menu_help},
      {true, "", false, false, menu_none},
      {false, "Quit Korvel", false, false, menu_quit},
  };
  EXPECT_EQ(menu_items(in), expected);
}

TEST(TrayModel, DriverItemNeedsTheInstallerAPackageOrASetupInstall) {
  const std::string install = "Install the gamepad driver\u2026";
  struct Case {
    bool installer, packaged, installed, offered;
  };
  // The item is offered when any one of the installer, a package or a setup install is present,
  // and never when none is.
  for (const Case c : {Case{false, false, false, false}, Case{true, false, false, true}, Case{false, true, false, true},
                       Case{true, true, false, true}, Case{false, false, true, true}}) {
    MenuInputs in;
    in.installer_present = c.installer;
    in.packaged = c.packaged;
    in.installed = c.installed;
    const auto items = menu_items(in);
    const auto all = texts(items);
    const auto it = std::find(all.begin(), all.end(), install);
    EXPECT_EQ(it != all.end(), c.offered) << c.installer << c.packaged << c.installed;
    if (it != all.end()) {
      const MenuItem& item = items[it - all.begin()];
      EXPECT_EQ(item.command, menu_install_driver);
      EXPECT_FALSE(item.grayed);
      EXPECT_EQ(it - all.begin(), 4);  // right after "Start at sign-in"
    }
    // gamepad_ready and start_at_sign_in default to false, so there is no ready line and no check
    // mark.
    EXPECT_EQ(std::count(all.begin(), all.end(), "Gamepad: ready"), 0);
    EXPECT_FALSE(items[3].checked);
  }
}

TEST(TrayModel, SetupInstallIsKnownByItsUninstallerOrItsUninstallEntry) {
  const std::string folder = R"(C:\Users\Ann\AppData\Local\Programs\Korvel)";
  struct Case {
    std::optional<std::string> location;
    bool uninstaller_beside, installed;
  };
  // A setup install is recognised by an uninstaller beside the program, or by an uninstall
  // location that matches the folder regardless of case and of a trailing backslash; another
  // location or an empty one does not count.
  const Case cases[] = {
      {std::nullopt, false, false},  // a copy run from anywhere
      {std::nullopt, true, true},
      {folder, false, true},
      {R"(c:\users\ann\appdata\local\programs\korvel\)", false, true},
      {R"(D:\Korvel)", false, false},  // the setup installed another copy
      {R"(D:\Korvel)", true, true},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(installed_by_setup(folder, c.location, c.uninstaller_beside), c.installed)
        << c.location.value_or("<none>") << c.uninstaller_beside;
  }
}

TEST(TrayModel, FirewallWarningWhileNoRuleAndNoDatagram) {
  struct Case {
    FirewallCheck check;
    bool arrived, due;
  };
  // Due only when the check found the port closed and no datagram has arrived; Open and Unknown
  // never warn.
  const Case cases[] = {
      {FirewallCheck::Closed, false, true},   {FirewallCheck::Closed, true, false},
      {FirewallCheck::Open, false, false},    {FirewallCheck::Open, true, false},
      {FirewallCheck::Unknown, false, false}, {FirewallCheck::Unknown, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(firewall_warning_due(c.check, c.arrived), c.due) << static_cast<int>(c.check) << c.arrived;
  }
}

TEST(TrayModel, FirewallWarningAndItsItemFollowTheStatusLine) {
  MenuInputs in;
  in.computer_name = "DESK-7";
  in.firewall_warning = true;
  const auto items = menu_items(in);
  // The warning adds two items after the status line, so the menu grows from 8 items to 10.
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items[1].text, "Waiting for your iPhone");
  EXPECT_EQ(items[2], (MenuItem{false, "Wi-Fi remotes may be blocked by Windows Firewall", true, false, menu_none}));
  EXPECT_EQ(items[3],
            (MenuItem{false, "Allow Korvel through Windows Firewall\u2026", false, false, menu_allow_firewall}));
  EXPECT_TRUE(items[4].separator);
  in.firewall_warning = false;
  EXPECT_EQ(menu_items(in).size(), 8u);
}

TEST(TrayModel, GamepadSetupItemOnlyWhileTheGamepadIsOff) {
  MenuInputs in;
  in.gamepad_setup = true;
  in.installer_present = true;
  const auto off = menu_items(in);
  // With the gamepad off, the setup item takes index 4 and the driver installer item is left out
  // even though the installer is present.
  EXPECT_EQ(off[4], (MenuItem{false, "Set up the gamepad\u2026", false, false, menu_gamepad_setup}));
  EXPECT_EQ(off.size(), 9u) << "no driver installer item beside it";
  in.gamepad_ready = true;
  // Once the gamepad is ready, the status line takes that place.
  EXPECT_EQ(menu_items(in)[4].text, "Gamepad: ready");
}

TEST(TrayModel, BluetoothProblemReplacesTheMenuStatusLineOnly) {
  MenuInputs in;
  in.last_status = SessionSummary{1, true};
  in.bluetooth_problem = "The device is not ready. (0x80070015) (is Bluetooth on, and can this adapter act as a peripheral?)";
  // Whatever the error text, the menu shows one fixed line, while the tooltip still follows
  // last_status.
  EXPECT_EQ(menu_items(in)[1].text, "Bluetooth is off: nothing can pair");
  EXPECT_EQ(tooltip_text(in.last_status), "Korvel: Connected over Wi-Fi");
}

}  // namespace
}  // namespace korvel
