/*
 * Reads COMPUTERNAME as UTF-8 for choose_computer_name, which gets no host name here and falls
 * back to "Windows PC".
 */
#include "net/computer_name.h"

#include <windows.h>

#include "base/win/wide_text.h"

namespace korvel {

std::string computer_name() {
  std::optional<std::string> variable;
  // Asked with no buffer, the call gives the size needed, terminator included.
  const DWORD size = GetEnvironmentVariableW(L"COMPUTERNAME", nullptr, 0);
  if (size > 0) {
    std::wstring value(size, L'\0');
    const DWORD n = GetEnvironmentVariableW(L"COMPUTERNAME", value.data(), size);
    // On success the count excludes the terminator; a larger count means the variable outgrew the
    // buffer, and it is then left out.
    if (n < size) {
      value.resize(n);
      variable = valid_utf8_from_wide(value);  // nothing for text that isn't valid Unicode
    }
  }
  return choose_computer_name(variable, std::nullopt, "Windows PC");
}

}  // namespace korvel
