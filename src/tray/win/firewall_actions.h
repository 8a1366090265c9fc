#pragma once
// The tray's firewall actions: reading whether Wi-Fi remotes can get in, and
// letting them in through an elevated copy of the program. Both run on a
// thread of their own and post the reading to the tray window as `message`
// with the FirewallCheck in wParam.
#include <windows.h>

namespace korvel {

void check_firewall(HWND window, UINT message);
// Runs this program elevated with --allow-firewall (the consent prompt) and
// waits for it; when it succeeds, records "FirewallRules" = 1 under
// HKCU\Software\Korvel, so that the uninstaller removes the rule. Then reads again.
void allow_firewall(HWND window, UINT message);

}  // namespace korvel
