/*
 * Pure string rules for Windows log paths and for splitting a folder into the chain of folders to
 * create; both slash kinds count as separators.
 */
#include "base/log_path.h"

namespace korvel {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string join_windows_path(std::string_view left, std::string_view right) {
  std::string joined(left);
  if (!left.empty() && !is_separator(left.back())) joined.push_back('\\');
  joined.append(right);
  return joined;
}

std::string choose_log_path(const std::optional<std::string>& package_folder, std::string_view local_app_data) {
  if (package_folder) return join_windows_path(*package_folder, "korvel.log");
  // "C:\Data" gives "C:\Data\Korvel\korvel.log"; an empty LOCALAPPDATA gives the relative
  // "Korvel\korvel.log".
  return join_windows_path(join_windows_path(local_app_data, "Korvel"), "korvel.log");
}

std::string parent_folder(std::string_view path) {
  const size_t last = path.find_last_of("\\/");
  if (last == std::string_view::npos) return {};
  return std::string(path.substr(0, last));
}

std::vector<std::string> folder_chain(std::string_view folder) {
  std::vector<std::string> chain;
  // Starting at 1 keeps a leading root slash from adding an empty entry. "/home/a//b/" yields
  // "/home", "/home/a" and "/home/a/b", with one entry for the doubled separator and none extra
  // for the trailing one.
  for (size_t i = 1; i < folder.size(); ++i) {
    if (is_separator(folder[i]) && !is_separator(folder[i - 1])) chain.emplace_back(folder.substr(0, i));
  }
  if (!folder.empty() && !is_separator(folder.back())) chain.emplace_back(folder);
  return chain;
}

}  // namespace korvel
