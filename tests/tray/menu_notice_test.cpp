/*
 * Tests menu_notice, which turns the MenuInputs of the tray menu into a notification: a summary,
 * body lines and a list of actions, each a command with its label. notice_command then maps an
 * action key back to a command, but only for the actions that notice offers.
 */
#include "tray/menu_notice.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(MenuNotice, SaysWhatTheMenuSaysAndOffersItsCommands) {
  struct Case {
    MenuInputs in;
    const char* summary;
    const char* body;
    std::vector<NoticeAction> actions;
  };
  MenuInputs waiting;
  // In `troubled`, setting gamepad_setup brings the setup action.
  waiting.computer_name = "my_desk";  // no access keys here: the underscore stays single
  waiting.start_at_sign_in = true;
  waiting.gamepad_ready = true;
  MenuInputs troubled;
  troubled.computer_name = "DESK-7";
  troubled.bluetooth_problem = "no adapter";
  troubled.last_status = SessionSummary{2, true};
  troubled.gamepad_setup = true;
  // `connected` starts as a copy of `troubled`, so only the three fields reset below differ.
  MenuInputs connected = troubled;
  connected.bluetooth_problem.reset();
  connected.last_status = SessionSummary{1, false};
  connected.gamepad_setup = false;

  // A checked item carries a check mark in its label; greyed menu lines such as the status and
  // "Gamepad: ready" go into the body instead of the actions.
  const Case cases[] = {
      {waiting,
       "Korvel on my_desk",
       "Waiting for your iPhone\nGamepad: ready",
       {{menu_start_at_sign_in, "\u2713 Start at sign-in"},
        {menu_open_log, "Open the log"},
        {menu_help, "Help"},
        {menu_quit, "Quit Korvel"}}},
      // The menu shows the Bluetooth line instead of the status; the notice shows both.
      {troubled,
       "Korvel on DESK-7",
       "2 remotes connected\nBluetooth is off: nothing can pair",
       {{menu_start_at_sign_in, "Start at sign-in"},
        {menu_gamepad_setup, "Set up the gamepad\u2026"},
        {menu_open_log, "Open the log"},
        {menu_help, "Help"},
        {menu_quit, "Quit Korvel"}}},
      {connected,
       "Korvel on DESK-7",
       "Connected over Bluetooth",
       {{menu_start_at_sign_in, "Start at sign-in"},
        {menu_open_log, "Open the log"},
        {menu_help, "Help"},
        {menu_quit, "Quit Korvel"}}},
  };
  for (const Case& c : cases) {
    const MenuNotice notice = menu_notice(c.in);
    EXPECT_EQ(notice.summary, c.summary);
    EXPECT_EQ(notice.body, c.body);
    EXPECT_EQ(notice.actions, c.actions) << c.body;
  }
}

TEST(MenuNotice, OnlyOfferedActionsMapToCommands) {
  MenuInputs in;
  in.gamepad_ready = true;
  const MenuNotice notice = menu_notice(in);
  // Here "14" is the key for Quit.
  EXPECT_EQ(notice_command(notice, "14"), menu_quit);
  EXPECT_EQ(notice_command(notice, notice_action_key(menu_start_at_sign_in)), menu_start_at_sign_in);
  // Keys are matched exactly: a trailing space, an empty key, or the key of a command this notice
  // does not offer all give nullopt.
  for (const char* key : {"15", "11", "0", "default", "", "14 "}) {
    EXPECT_EQ(notice_command(notice, key), std::nullopt) << key;
  }
}

}  // namespace
}  // namespace korvel
