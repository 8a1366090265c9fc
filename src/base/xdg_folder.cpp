/*
 * Picks the XDG base folders from values that have already been read.
 */
#include "base/xdg_folder.h"

namespace korvel {

std::string xdg_base_folder(const std::optional<std::string>& value, std::string_view home,
                            std::string_view below_home) {
  if (value && !value->empty() && value->front() == '/') return *value;
  std::string folder(home);
  // With home "/home/u" this gives "/home/u/.local/share", and with home "" the result is the
  // relative ".local/share".
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  folder.append(below_home);
  return folder;
}

std::vector<std::string> xdg_data_folders(const std::optional<std::string>& data_home,
                                          const std::optional<std::string>& data_dirs, std::string_view home) {
  std::vector<std::string> folders{xdg_base_folder(data_home, home, ".local/share")};
  const std::string dirs = data_dirs && !data_dirs->empty() ? *data_dirs : "/usr/local/share:/usr/share";
  // Using <= lets a trailing colon form one last empty piece. For "/a::b:/c" only "/a" and "/c"
  // are kept: the empty piece and the relative "b" are skipped.
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    if (end > start && dirs[start] == '/') folders.push_back(dirs.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

}  // namespace korvel
