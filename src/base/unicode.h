#pragma once
// UTF-8 and UTF-16 conversions. Bad input is shown with U+FFFD, one per
// maximal ill-formed subpart (UTF-8) or per unpaired surrogate (UTF-16).
#include <cstddef>
#include <string>
#include <string_view>

namespace korvel {

struct DecodedCodePoint {
  char32_t code_point = 0;  // U+FFFD when not valid
  size_t length = 0;        // bytes consumed, at least 1
  bool valid = false;
};

// Decodes the code point that starts at text[pos] (pos < text.size()).
DecodedCodePoint decode_utf8(std::string_view text, size_t pos);

bool is_valid_utf8(std::string_view text);
std::string utf8_with_replacement(std::string_view text);
void append_utf8(std::string& out, char32_t code_point);

bool is_valid_utf16(std::u16string_view text);
std::string utf8_from_utf16(std::u16string_view text);
std::u16string utf16_from_utf8(std::string_view text);

}  // namespace korvel
