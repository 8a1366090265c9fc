/*
 * Turns text into keyboard records. Each character from typed_characters becomes a down/up pair:
 * line feeds as the Return key, others as Unicode key records, with characters above U+FFFF split
 * into a UTF-16 surrogate pair.
 */
#include "output/text_input.h"

#include <cstdint>

#include "output/text_walk.h"

namespace korvel {
namespace {

constexpr uint16_t kVkReturn = 0x0D;

void push_unit(std::vector<InputRecord>& out, uint16_t unit) {
  out.push_back(key_record(0, unit, kKeyUnicode));
  out.push_back(key_record(0, unit, kKeyUnicode | kKeyUp));
}

}  // namespace

std::vector<InputRecord> text_records(std::string_view utf8) {
  std::vector<InputRecord> out;
  for (const char32_t c : typed_characters(utf8)) {
    if (c == U'\n') {
      out.push_back(key_record(kVkReturn, 0, 0));
      out.push_back(key_record(kVkReturn, 0, kKeyUp));
    } else if (c < 0x10000) {
      push_unit(out, static_cast<uint16_t>(c));
    } else {
      // Example: U+1F600 gives v = 0xF600, so the units are 0xD800 + 0x3D = 0xD83D, then 0xDC00 +
      // 0x200 = 0xDE00.
      const char32_t v = c - 0x10000;
      push_unit(out, static_cast<uint16_t>(0xD800 + (v >> 10)));
      push_unit(out, static_cast<uint16_t>(0xDC00 + (v & 0x3FF)));
    }
  }
  return out;
}

}  // namespace korvel
