#pragma once
// Path rules for the log file, kept apart from the system calls.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// One backslash between the parts; none when `left` is empty or already ends in a separator.
std::string join_windows_path(std::string_view left, std::string_view right);

// The package's local folder plus korvel.log when there is one, else
// LOCALAPPDATA (maybe empty) plus Korvel\korvel.log.
std::string choose_log_path(const std::optional<std::string>& package_folder, std::string_view local_app_data);

// The folder part of a path ("" when it has none).
std::string parent_folder(std::string_view path);

// Every folder from the outermost to `folder` itself, to be created in order.
std::vector<std::string> folder_chain(std::string_view folder);

}  // namespace korvel
