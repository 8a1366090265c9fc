/*
 * Reads this program's standing in Windows Firewall and posts it to the tray window, and runs the
 * elevated --allow-firewall step before reading again. Each runs on a thread from
 * run_in_shell_apartment, so results reach the tray only through PostMessageW, with the
 * FirewallCheck in wParam.
 */
#include "tray/win/firewall_actions.h"

#include <memory>
#include <string>

#include "base/log.h"
#include "tray/firewall.h"
#include "tray/win/elevated.h"
#include "tray/win/own_path.h"
#include "tray/win/shell_thread.h"

namespace korvel {
namespace {

FirewallCheck read_own_rules() {
  auto opened = open_firewall_rules();
  const auto program = firewall_program();
  auto* rules = std::get_if<std::unique_ptr<FirewallRules>>(&opened);
  // Rules that can't be opened and an executable path that can't be found both give Unknown rather
  // than a guess.
  if (rules == nullptr || !program) return FirewallCheck::Unknown;
  return read_firewall(**rules, *program);
}

void post_reading(HWND window, UINT message) {
  PostMessageW(window, message, static_cast<WPARAM>(read_own_rules()), 0);
}

}  // namespace

void check_firewall(HWND window, UINT message) {
  run_in_shell_apartment([window, message] { post_reading(window, message); });
}

void note_firewall_step(std::optional<DWORD> status) {
  // The optional equals 0u only when a status is present and is zero; an empty one (declined
  // prompt) is neither recorded nor logged.
  if (status == 0u) {
    const DWORD one = 1;
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Korvel", L"FirewallRules", REG_DWORD, &one, sizeof(one));
  } else if (status) {
    log_line("Tray: Windows Firewall is unchanged (the elevated step ended with status " + std::to_string(*status) +
             ").");
  }
}

void allow_firewall(HWND window, UINT message) {
  run_in_shell_apartment([window, message] {
    if (const auto exe = own_executable_path()) note_firewall_step(run_elevated(*exe, L"--allow-firewall", SW_HIDE));
    // A fresh reading is posted whatever the step's outcome, so the tray's warning follows the
    // rules as they now stand.
    post_reading(window, message);
  });
}

}  // namespace korvel
