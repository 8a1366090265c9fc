#include "base/xdg_folder.h"

namespace korvel {

std::string xdg_base_folder(const std::optional<std::string>& value, std::string_view home,
                            std::string_view below_home) {
  if (value && !value->empty() && value->front() == '/') return *value;
  std::string folder(home);
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  folder.append(below_home);
  return folder;
}

}  // namespace korvel
