#pragma once
// Start at sign-in on Linux: the user's XDG autostart entry korvel.desktop, and
// the marker of the first start in the state folder.
#include <string>

namespace korvel {

// $XDG_CONFIG_HOME/autostart/korvel.desktop.
std::string autostart_path();

// On when the entry exists, is not hidden and starts this very program.
bool is_start_at_sign_in();
// On writes the entry for this program; off removes it. Failures are silent.
void set_start_at_sign_in(bool on);

// True until mark_launched() has left its marker in the state folder.
bool first_launch();
void mark_launched();

}  // namespace korvel
