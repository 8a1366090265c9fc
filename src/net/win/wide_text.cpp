/*
 * Converts between UTF-16 and UTF-8 in two passes of each Windows call: one measures, one fills a
 * buffer of that size.
 */
#include "net/win/wide_text.h"

#include <windows.h>

namespace korvel {

std::optional<std::string> utf8_from_wide(std::wstring_view text) {
  // Returned early because the calls report failure for a zero length.
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  // With WC_ERR_INVALID_CHARS an unpaired surrogate fails the call with 0 rather than being
  // replaced.
  const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring wide_from_utf8(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  // A failed conversion gives an empty string, the same as empty input.
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
  return out;
}

}  // namespace korvel
