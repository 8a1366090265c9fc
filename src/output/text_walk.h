#pragma once
// The characters a text types, in order: carriage returns are skipped (a line
// feed alone is Return) and each byte that is not UTF-8 counts as U+FFFD.
#include <string>
#include <string_view>

namespace korvel {

std::u32string typed_characters(std::string_view utf8);

// "U+00F1", as log lines name a character.
std::string code_point_name(char32_t c);

}  // namespace korvel
