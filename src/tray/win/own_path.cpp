/*
 * Gets the running executable's path from GetModuleFileNameW, doubling the buffer from MAX_PATH
 * until the path fits.
 */
#include "tray/win/own_path.h"

#include <windows.h>

namespace korvel {

std::optional<std::wstring> own_executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::nullopt;
    // A count equal to the buffer size means the path was cut, so only a shorter count is
    // accepted.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    if (path.size() >= 32768) return std::nullopt;  // longer than any Windows path
    path.resize(path.size() * 2);
  }
}

}  // namespace korvel
