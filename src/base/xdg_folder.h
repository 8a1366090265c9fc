#pragma once
// The rule of the XDG base folders (state, configuration, data), apart from the environment.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// The variable's value when it is an absolute path; otherwise (unset, empty or
// relative, which the rule says to ignore) `home` joined with `below_home`.
std::string xdg_base_folder(const std::optional<std::string>& value, std::string_view home,
                            std::string_view below_home);

// The folders that hold data, the user's first: $XDG_DATA_HOME (by the rule above,
// below_home .local/share), then each absolute folder of the colon-separated
// $XDG_DATA_DIRS (/usr/local/share and /usr/share when it is unset or empty).
std::vector<std::string> xdg_data_folders(const std::optional<std::string>& data_home,
                                          const std::optional<std::string>& data_dirs, std::string_view home);

}  // namespace korvel
