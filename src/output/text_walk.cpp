/*
 * Decodes text into the code points it types, drops carriage returns and puts U+FFFD in place of
 * each undecodable byte. code_point_name formats a code point as a U+ name.
 */
#include "output/text_walk.h"

#include <cstdio>

#include "output/utf8.h"

namespace korvel {

std::u32string typed_characters(std::string_view utf8) {
  std::u32string out;
  for (size_t at = 0; at < utf8.size();) {
    const char32_t c = next_code_point(utf8, at).value_or(U'\uFFFD');
    if (c != U'\r') out.push_back(c);
  }
  return out;
}

std::string code_point_name(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

}  // namespace korvel
