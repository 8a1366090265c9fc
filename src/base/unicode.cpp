/*
 * Decodes UTF-8 with the narrowed second-byte ranges of well-formed UTF-8, so overlong forms,
 * surrogates and values above U+10FFFF fail at the byte where they become impossible. The prefix
 * read so far is then consumed as one replacement. Validation, repair and the UTF-16 conversions
 * all walk the text with decode_utf8 or decode_utf16 and advance by the length each returns.
 */
#include "base/unicode.h"

#include <cstdint>
#include <utility>

namespace korvel {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// One UTF-16 code point at text[pos]: the code point (U+FFFD for an unpaired
// surrogate), and how many units it took.
std::pair<char32_t, size_t> decode_utf16(std::u16string_view text, size_t pos, bool& valid) {
  const char16_t u = text[pos];
  if (is_high_surrogate(u) && pos + 1 < text.size() && is_low_surrogate(text[pos + 1])) {
    valid = true;
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    return {0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[pos + 1]) - 0xDC00), 2};
  }
  // A high surrogate at the end or before a non-low unit, or a lone low surrogate, takes one unit.
  if (is_high_surrogate(u) || is_low_surrogate(u)) {
    valid = false;
    return {kReplacement, 1};
  }
  valid = true;
  return {u, 1};
}

}  // namespace

DecodedCodePoint decode_utf8(std::string_view text, size_t pos) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(pos);
  if (lead < 0x80) return {lead, 1, true};

  size_t need = 0;
  char32_t value = 0;
  uint8_t second_low = 0x80, second_high = 0xBF;  // the lead byte narrows the second byte's range
  // Leads C0 and C1 (always overlong), bare continuation bytes 80–BF and F5–FF fall to the else
  // branch and take one byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    value = lead & 0x0F;
    // E0 needs a second byte of at least A0, which excludes 3-byte forms below U+0800.
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    value = lead & 0x07;
    // F0 needs at least 90, which excludes 4-byte forms below U+10000.
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {kReplacement, 1, false};
  }

  size_t length = 1;
  for (size_t k = 0; k < need; ++k) {
    const size_t i = pos + 1 + k;
    // length counts only the bytes accepted so far; the offending byte is not consumed and starts
    // the next decode, as E2 82 41 gives one U+FFFD of length 2, then 'A'.
    if (i >= text.size()) return {kReplacement, length, false};
    const uint8_t b = byte(i);
    const uint8_t low = k == 0 ? second_low : 0x80;
    const uint8_t high = k == 0 ? second_high : 0xBF;
    if (b < low || b > high) return {kReplacement, length, false};
    // E2 82 AC: 0x2, then 0x82, then (0x82 << 6) | 0x2C = U+20AC.
    value = (value << 6) | (b & 0x3F);
    ++length;
  }
  return {value, length, true};
}

bool is_valid_utf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    const DecodedCodePoint d = decode_utf8(text, pos);
    if (!d.valid) return false;
    pos += d.length;
  }
  return true;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // U+00E9 gives C3 A9.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string utf8_with_replacement(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const DecodedCodePoint d = decode_utf8(text, pos);
    if (d.valid) {
      // Valid sequences are copied byte for byte, not re-encoded.
      out.append(text.substr(pos, d.length));
    } else {
      append_utf8(out, kReplacement);
    }
    pos += d.length;
  }
  return out;
}

bool is_valid_utf16(std::u16string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    bool valid = false;
    pos += decode_utf16(text, pos, valid).second;
    if (!valid) return false;
  }
  return true;
}

std::string utf8_from_utf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    bool valid = false;
    const auto [c, units] = decode_utf16(text, pos, valid);
    // Unpaired surrogates already arrive as U+FFFD, so each is written as EF BF BD.
    append_utf8(out, c);
    pos += units;
  }
  return out;
}

std::u16string utf16_from_utf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const DecodedCodePoint d = decode_utf8(text, pos);
    // Invalid input decodes to U+FFFD, which fits one unit.
    if (d.code_point >= 0x10000) {
      const char32_t v = d.code_point - 0x10000;
      // U+1F600: v = 0xF600, high D800 + 0x3D = D83D, low DC00 + 0x200 = DE00.
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(d.code_point));
    }
    pos += d.length;
  }
  return out;
}

}  // namespace korvel
