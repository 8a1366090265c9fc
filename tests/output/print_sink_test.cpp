#include "output/print_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"

namespace korvel {
namespace {

using Lines = std::vector<std::string>;

class PrintSinkTest : public ::testing::Test {
 protected:
  LogCapture log;
  PrintSink sink{16.0 / 9.0};
};

TEST_F(PrintSinkTest, AnswersWithoutPrinting) {
  EXPECT_DOUBLE_EQ(sink.screen_aspect(), 16.0 / 9.0);
  EXPECT_DOUBLE_EQ(PrintSink(2.5).screen_aspect(), 2.5);
  EXPECT_TRUE(sink.gamepad_ready());
  EXPECT_TRUE(sink.repeats_held_keys());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(PrintSinkTest, UnsampledLines) {
  sink.mouse_button(false, true);
  sink.mouse_button(true, false);
  sink.scroll(2, 0);
  sink.scroll(2, 0);
  sink.scroll(-7, 2147483647);
  sink.key_chord(0x30, 1);
  sink.key_chord(0x30, 0xFFFF);
  sink.key(65535, true);
  sink.key(4, false);
  sink.media_key(16);
  sink.media_key(0xFFFF);
  sink.pad_button(3, true);
  sink.pad_button(0x8000, false);
  sink.pad_release();
  EXPECT_EQ(log.lines(), (Lines{
                             "button left down",
                             "button right up",
                             "scroll +2 +0",
                             "scroll +2 +0",
                             "scroll -7 +2147483647",
                             "key 48 mods 1 \u2192 Chord { ctrl: false, shift: false, alt: true, meta: false, key: Some(48) }",
                             "key 48 mods -1 \u2192 Chord { ctrl: true, shift: true, alt: true, meta: true, key: Some(48) }",
                             "key 65535 down",
                             "key 4 up",
                             "media 16",
                             "media -1",
                             "pad button 3 down",
                             "pad button -32768 up",
                             "pad release",
                         }));
}

TEST_F(PrintSinkTest, SampledOperationsShareOneCounter) {
  sink.move_by(0, -3);
  for (int i = 0; i < 29; ++i) {
    switch (i % 3) {
      case 0: sink.move_by(1, 1); break;
      case 1: sink.point_at(0.1, 0.1); break;
      default: sink.pad_sticks(1, 1, 1, 1); break;
    }
  }
  EXPECT_EQ(log.lines(), (Lines{"move +0 -3"}));
  sink.point_at(0.5, 0.25);
  for (int i = 0; i < 29; ++i) sink.move_by(5, 5);
  sink.pad_sticks(0, -32768, 0, 32767);
  for (int i = 0; i < 29; ++i) sink.pad_sticks(5, 5, 5, 5);
  sink.point_at(1, 0);
  for (int i = 0; i < 29; ++i) sink.point_at(0.7, 0.7);
  sink.move_by(-2147483647 - 1, 2147483647);
  EXPECT_EQ(log.lines(), (Lines{"move +0 -3", "point 0.500 0.250", "pad sticks 0 -32768 0 32767", "point 1.000 0.000",
                                "move -2147483648 +2147483647"}));
}

TEST_F(PrintSinkTest, PointRoundsToThreeDecimals) {
  sink.point_at(0.12345, 0.9996);
  EXPECT_EQ(log.lines(), (Lines{"point 0.123 1.000"}));
}

struct TextCase {
  std::string text;
  std::string line;
};

TEST_F(PrintSinkTest, TextIsAQuotedLiteral) {
  const TextCase cases[] = {
      {"", R"(text "")"},
      {"say \"hi\"\n", R"(text "say \"hi\"\n")"},
      {"a\\b\r\t", R"(text "a\\b\r\t")"},
      {std::string("x\0y", 3), R"(text "x\0y")"},
      {"\x01\x1f\x7f", R"(text "\u{1}\u{1f}\u{7f}")"},
      {"\u0085\u009f", R"(text "\u{85}\u{9f}")"},
      {"\u2028\u2029", R"(text "\u{2028}\u{2029}")"},
      {"a\u200bb\u200f\ufeff\u2060\u2064\u00ad", R"(text "a\u{200b}b\u{200f}\u{feff}\u{2060}\u{2064}\u{ad}")"},
      {"\u00a0\ue000", R"(text "\u{a0}\u{e000}")"},
      {"caf\u00e9 \u2192 \U0001F600 'q'", "text \"caf\u00e9 \u2192 \U0001F600 'q'\""},
      // Bytes that are not UTF-8: lone continuation, truncated sequence, overlong, surrogate, beyond U+10FFFF.
      {"\x80", R"(text "\x{80}")"},
      {"a\xe2\x82", R"(text "a\x{e2}\x{82}")"},
      {"\xc0\xaf", R"(text "\x{c0}\x{af}")"},
      {"\xed\xa0\x80", R"(text "\x{ed}\x{a0}\x{80}")"},
      {"\xf4\x90\x80\x80!", R"(text "\x{f4}\x{90}\x{80}\x{80}!")"},
      {"\xff\xc3\xa9", "text \"\\x{ff}\u00e9\""},
  };
  for (const TextCase& c : cases) {
    log.clear();
    sink.type_text(c.text);
    EXPECT_EQ(log.lines(), (Lines{c.line})) << c.line;
  }
}

}  // namespace
}  // namespace korvel
