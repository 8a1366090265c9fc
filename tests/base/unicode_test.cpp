/*
 * Checks the UTF-8 and UTF-16 conversions: each maximal ill-formed subpart becomes one replacement
 * character, so the number of R in each expected output is the number of subparts.
 */
#include "base/unicode.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(Unicode, Utf8ReplacementPerMaximalSubpart) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "abc"},
      {"\xC3\xA9\xE2\x86\x92\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x86\x92\xF0\x9F\x98\x80"},
      {"\x80", R},
      {"\xC0\xAF", R + R},                    // overlong lead bytes are never valid
      {"\xE2\x86", R},                        // truncated sequence is one subpart
      {"\xE2\x86x", R + "x"},
      {"\xED\xA0\x80", R + R + R},            // surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},    // above U+10FFFF
      {"\xF0\x9F\x98", R},
      {"\xE0\x80\x80", R + R + R},            // overlong three-byte form
      {"\xFF\xFE", R + R},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(utf8_with_replacement(in), out);
    // Valid input repairs to itself, so in == out gives the expected validity of each case.
    EXPECT_EQ(is_valid_utf8(in), in == out);
  }
}

TEST(Unicode, Utf16Conversions) {
  EXPECT_EQ(utf8_from_utf16(u"a\u00E9\u2192\U0001F600"), "a\xC3\xA9\xE2\x86\x92\xF0\x9F\x98\x80");
  EXPECT_EQ(utf16_from_utf8("a\xC3\xA9\xE2\x86\x92\xF0\x9F\x98\x80"), u"a\u00E9\u2192\U0001F600");
  // Single surrogate units are built by value; each stray unit becomes one replacement, and a low
  // unit before a high one gives two, not a pair.
  const std::u16string lone_high(1, char16_t(0xD83D));
  const std::u16string lone_low(1, char16_t(0xDE00));
  EXPECT_EQ(utf8_from_utf16(u"a" + lone_high + u"b"), "a" + R + "b");
  EXPECT_EQ(utf8_from_utf16(lone_low + lone_high), R + R);
  EXPECT_EQ(utf8_from_utf16(lone_high), R);
  EXPECT_FALSE(is_valid_utf16(lone_high));
  EXPECT_FALSE(is_valid_utf16(lone_low + lone_high));
  EXPECT_TRUE(is_valid_utf16(u"\U0001F600"));
  // A byte that can't begin a sequence becomes U+FFFD in UTF-16 as well.
  EXPECT_EQ(utf16_from_utf8("\xFF"), u"\uFFFD");
}

}  // namespace
}  // namespace korvel
