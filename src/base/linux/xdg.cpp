/*
 * Resolves the XDG base folders from the environment by passing the raw values and the home folder
 * to the shared rules in xdg_folder.h. make_folders creates a folder chain level by level.
 */
#include "base/linux/xdg.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "base/log_path.h"
#include "base/xdg_folder.h"

namespace korvel {
namespace {

// Keeps "unset" (nullopt) apart from "set but empty", leaving that choice to the XDG rules.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string home_folder() {
  // A non-empty HOME wins; otherwise the password database; an empty string when neither has one.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  const passwd* entry = ::getpwuid(::getuid());  // start-up and the tray: one thread at a time
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

}  // namespace

std::string korvel_state_folder() {
  return xdg_base_folder(environment("XDG_STATE_HOME"), home_folder(), ".local/state") + "/korvel";
}

std::string config_home() { return xdg_base_folder(environment("XDG_CONFIG_HOME"), home_folder(), ".config"); }

std::vector<std::string> data_folders() {
  return xdg_data_folders(environment("XDG_DATA_HOME"), environment("XDG_DATA_DIRS"), home_folder());
}

void make_folders(const std::string& folder) {
  // Each level from the outermost down; mkdir errors, including an existing folder, are ignored
  // here.
  for (const std::string& each : folder_chain(folder)) ::mkdir(each.c_str(), 0700);  // existing ones are fine
}

}  // namespace korvel
