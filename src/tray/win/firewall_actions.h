#pragma once
// The tray's firewall actions: reading whether Wi-Fi remotes can get in, and
// letting them in through an elevated copy of the program. Both run on a
// thread of their own and post the reading to the tray window as `message`
// with the FirewallCheck in wParam.
#include <windows.h>

#include <optional>

namespace korvel {

void check_firewall(HWND window, UINT message);
// Runs this program elevated with --allow-firewall (the consent prompt),
// waits for it, notes the outcome and reads again.
void allow_firewall(HWND window, UINT message);
// The elevated step's exit status, or nothing when it didn't run: status 0
// records "FirewallRules" = 1 under HKCU\Software\Korvel, so that the
// uninstaller removes the rule; another status is logged.
void note_firewall_step(std::optional<DWORD> status);

}  // namespace korvel
