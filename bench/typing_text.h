#pragma once
// The 100 characters that the typing benchmarks type: plain English, or Latin
// Extended-A (U+0100 to U+0163), which no US keyboard has.
#include <string>

namespace korvel {

inline std::string hundred_characters(bool off_us_keys) {
  std::string text;
  if (!off_us_keys) {
    while (text.size() < 100) text += "the quick brown fox jumps over the lazy dog, ";
    text.resize(100);
    return text;
  }
  for (char32_t c = 0x100; c < 0x100 + 100; ++c) {  // two UTF-8 bytes each
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
  return text;
}

}  // namespace korvel
