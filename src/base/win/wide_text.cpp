/*
 * Converts between wchar_t text and UTF-8 through the UTF-16 routines of base/unicode.h.
 */
#include "base/win/wide_text.h"

#include "base/unicode.h"

namespace korvel {
namespace {

// This equal size is what lets as_utf16 reinterpret the wide buffer without copying it.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16 code units");

std::u16string_view as_utf16(std::wstring_view text) {
  return {reinterpret_cast<const char16_t*>(text.data()), text.size()};
}

}  // namespace

std::wstring wide_from_utf8(std::string_view text) {
  const std::u16string units = utf16_from_utf8(text);
  return std::wstring(units.begin(), units.end());
}

std::string utf8_from_wide(std::wstring_view text) { return utf8_from_utf16(as_utf16(text)); }

std::optional<std::string> valid_utf8_from_wide(std::wstring_view text) {
  if (!is_valid_utf16(as_utf16(text))) return std::nullopt;
  return utf8_from_wide(text);
}

}  // namespace korvel
