/*
 * Compares two path strings byte by byte, after dropping trailing slashes and folding ASCII
 * capitals to lowercase and forward slashes to backslashes.
 */
#include "tray/windows_path.h"

namespace korvel {
namespace {

char fold(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c == '/' ? '\\' : c;
}

std::string_view without_end_slashes(std::string_view path) {
  while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  return path;
}

}  // namespace

bool same_windows_path(std::string_view a, std::string_view b) {
  a = without_end_slashes(a);
  b = without_end_slashes(b);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace korvel
