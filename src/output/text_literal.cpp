/*
 * Renders text as a double-quoted literal for log lines. next_code_point walks the bytes, and a
 * few characters get backslash escapes. Printable characters are copied as their own bytes, and
 * everything else is written in hex, including bytes that do not decode. printable() and the
 * kInvisible table decide which code points count as shown.
 */
#include "output/text_literal.h"

#include <cstdint>
#include <cstdio>

#include "output/utf8.h"

namespace korvel {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Characters a terminal does not show as themselves: separators other than the
// plain blank, format characters, private use and the noncharacters.
constexpr Range kInvisible[] = {
    {0x00A0, 0x00A0},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x1680, 0x1680},   {0x180E, 0x180E},
    {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},
    {0xE000, 0xF8FF},   {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
};

// C0 controls, DEL and the C1 controls come first; the mask test then catches any code point
// ending in FFFE or FFFF, e.g. 0x1FFFF & 0xFFFE = 0xFFFE.
bool printable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  if ((c & 0xFFFE) == 0xFFFE) return false;  // U+FFFE, U+FFFF and their copies in every plane
  // Ranges are inclusive at both ends and searched in order.
  for (const Range& range : kInvisible) {
    if (c >= range.first && c <= range.last) return false;
  }
  return true;
}

// The buffer holds a three-character prefix, at most eight lowercase hex digits, the suffix and
// the terminator with room to spare.
void append_hex(std::string& out, const char* prefix, uint32_t value, const char* suffix) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%s%x%s", prefix, static_cast<unsigned>(value), suffix);
  out += buffer;
}

}  // namespace

std::string quoted_literal(std::string_view text) {
  std::string out = "\"";
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    // On failure pos has moved on by exactly one byte, so text[start] is the offending byte and
    // the next round starts at the byte after it.
    const std::optional<char32_t> code = next_code_point(text, pos);
    if (!code) {
      append_hex(out, "\\x{", static_cast<uint8_t>(text[start]), "}");
      continue;
    }
    switch (*code) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (printable(*code)) {
          // pos - start is the length of the sequence just decoded, so the original bytes are
          // copied rather than re-encoded.
          out.append(text.substr(start, pos - start));
        } else {
          append_hex(out, "\\u{", *code, "}");
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace korvel
