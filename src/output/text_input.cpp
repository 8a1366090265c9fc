#include "output/text_input.h"

#include <cstdint>

#include "output/utf8.h"

namespace korvel {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr uint16_t kVkReturn = 0x0D;

void push_unit(std::vector<InputRecord>& out, uint16_t unit) {
  out.push_back(key_record(0, unit, kKeyUnicode));
  out.push_back(key_record(0, unit, kKeyUnicode | kKeyUp));
}

}  // namespace

std::vector<InputRecord> text_records(std::string_view utf8) {
  std::vector<InputRecord> out;
  for (size_t at = 0; at < utf8.size();) {
    const char32_t c = next_code_point(utf8, at).value_or(kReplacement);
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
