#pragma once
// UTF-16 text as the Windows calls take it (wchar_t), to and from UTF-8, on top
// of base/unicode.h.
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// Bytes that are not UTF-8 become U+FFFD.
std::wstring wide_from_utf8(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string utf8_from_wide(std::wstring_view text);
// Nothing when the text holds an unpaired surrogate.
std::optional<std::string> valid_utf8_from_wide(std::wstring_view text);

}  // namespace korvel
