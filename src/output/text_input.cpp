#include "output/text_input.h"

#include <cstdint>

namespace korvel {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr uint16_t kVkReturn = 0x0D;

// The character at `at`, advancing past it.
char32_t next_char(std::string_view s, size_t& at) {
  const auto lead = static_cast<uint8_t>(s[at++]);
  if (lead < 0x80) return lead;
  int extra = 0;
  char32_t c = 0;
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, c = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, c = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, c = lead & 0x07, least = 0x10000;
  } else {
    return kReplacement;
  }
  for (int i = 0; i < extra; ++i) {
    if (at >= s.size() || (static_cast<uint8_t>(s[at]) & 0xC0) != 0x80) return kReplacement;
    c = (c << 6) | (static_cast<uint8_t>(s[at++]) & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kReplacement;
  return c;
}

void push_unit(std::vector<InputRecord>& out, uint16_t unit) {
  out.push_back(key_record(0, unit, kKeyUnicode));
  out.push_back(key_record(0, unit, kKeyUnicode | kKeyUp));
}

}  // namespace

std::vector<InputRecord> text_records(std::string_view utf8) {
  std::vector<InputRecord> out;
  for (size_t at = 0; at < utf8.size();) {
    const char32_t c = next_char(utf8, at);
    if (c == U'\r') continue;
    if (c == U'\n') {
      out.push_back(key_record(kVkReturn, 0, 0));
      out.push_back(key_record(kVkReturn, 0, kKeyUp));
    } else if (c < 0x10000) {
      push_unit(out, static_cast<uint16_t>(c));
    } else {
      const char32_t v = c - 0x10000;
      push_unit(out, static_cast<uint16_t>(0xD800 + (v >> 10)));
      push_unit(out, static_cast<uint16_t>(0xDC00 + (v & 0x3FF)));
    }
  }
  return out;
}

}  // namespace korvel
