#pragma once
// Strict UTF-8 decoding: no overlong forms, no surrogates, nothing above U+10FFFF.
#include <cstddef>
#include <optional>
#include <string_view>

namespace korvel {

// Decodes the code point at pos and advances pos past it. On an invalid
// sequence returns nothing and advances pos by one byte.
std::optional<char32_t> next_code_point(std::string_view text, size_t& pos);

bool valid_utf8(std::string_view text);

}  // namespace korvel
