#pragma once
// The XDG base folders on Linux.
#include <string>
#include <vector>

namespace korvel {

// $XDG_STATE_HOME/korvel (default ~/.local/state/korvel): the log file and the first-start marker.
std::string korvel_state_folder();

// $XDG_CONFIG_HOME (default ~/.config), where the autostart folder lies.
std::string config_home();

// The data folders, the user's first ($XDG_DATA_HOME, then $XDG_DATA_DIRS).
std::vector<std::string> data_folders();

// Creates `folder` and every missing folder above it (mode 0700); failures are left to the caller's open.
void make_folders(const std::string& folder);

}  // namespace korvel
