#include "net/computer_name.h"

#include <cstdint>

namespace korvel {
namespace {

// Decodes one UTF-8 sequence at text[i]; its code point and length, or nothing.
std::optional<std::pair<char32_t, size_t>> decode(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t b0 = byte(i);
  size_t length = 0;
  char32_t c = 0;
  if (b0 < 0x80) return std::pair{char32_t{b0}, size_t{1}};
  if (b0 >= 0xC2 && b0 <= 0xDF) length = 2, c = b0 & 0x1F;
  else if (b0 >= 0xE0 && b0 <= 0xEF) length = 3, c = b0 & 0x0F;
  else if (b0 >= 0xF0 && b0 <= 0xF4) length = 4, c = b0 & 0x07;
  else return std::nullopt;
  if (i + length > text.size()) return std::nullopt;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
  if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return std::pair{c, length};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto d = decode(text, i);
    if (!d) return false;
    i += d->second;
  }
  return true;
}

std::string_view trim_white_space(std::string_view text) {
  // Leading: walk forwards over white space.
  size_t begin = 0;
  while (begin < text.size()) {
    const auto d = decode(text, begin);
    if (!d || !is_white_space(d->first)) break;
    begin += d->second;
  }
  // Trailing: remember where the last non-space character ended.
  size_t end = begin;
  for (size_t i = begin; i < text.size();) {
    const auto d = decode(text, i);
    const size_t step = d ? d->second : 1;
    if (!d || !is_white_space(d->first)) end = i + step;
    i += step;
  }
  return text.substr(begin, end - begin);
}

std::string choose_computer_name(const std::optional<std::string>& variable, const std::optional<std::string>& host_name,
                                 std::string_view last_resort) {
  for (const auto* candidate : {&variable, &host_name}) {
    if (!*candidate || !valid_utf8(**candidate)) continue;
    const std::string_view trimmed = trim_white_space(**candidate);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::string(last_resort);
}

}  // namespace korvel
