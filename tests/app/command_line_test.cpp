/*
 * Tests how split_command_line breaks a UTF-16 command line into parts, and how parse_command_line
 * turns the parts after the program name into options or a stop. Messages in the stop come back in
 * UTF-8.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include "app/options.h"

namespace korvel {
namespace {

using Parts = std::vector<std::u16string>;

TEST(CommandLine, Splits) {
  // An empty line still yields one empty program name, and a leading space ends an empty program
  // name at once.
  const std::pair<std::u16string, Parts> cases[] = {
      {u"", {u""}},
      {u"korvel.exe", {u"korvel.exe"}},
      {u"korvel.exe   ", {u"korvel.exe"}},
      {u"korvel.exe a\tb  c", {u"korvel.exe", u"a", u"b", u"c"}},
      // The program name: quotes group and go, backslashes stay as they are.
      {u"\"C:\\Program Files\\korvel.exe\" --print", {u"C:\\Program Files\\korvel.exe", u"--print"}},
      {u"\"C:\\dir\\\" --print", {u"C:\\dir\\", u"--print"}},
      {u"\"a b\"c d", {u"a bc", u"d"}},
      {u" x", {u"", u"x"}},
      // Quotes and doubled quotes.
      {u"p \"a b\" c", {u"p", u"a b", u"c"}},
      {u"p \"\"", {u"p", u""}},
      {u"p \"\" \"\"", {u"p", u"", u""}},
      {u"p a\"b c\"d", {u"p", u"ab cd"}},
      {u"p \"a\"\"b\"", {u"p", u"a\"b"}},
      {u"p \"a\"\"\"", {u"p", u"a\""}},
      {u"p \"\"\"\"", {u"p", u"\""}},
      {u"p a\"\"b", {u"p", u"ab"}},  // outside quotes "" opens and closes
      {u"p \"unterminated arg", {u"p", u"unterminated arg"}},
      // Backslashes.
      {u"p a\\b c\\\\d", {u"p", u"a\\b", u"c\\\\d"}},
      {u"p a\\\"b", {u"p", u"a\"b"}},
      {u"p a\\\\\"b c\"", {u"p", u"a\\b c"}},
      {u"p a\\\\\\\"b", {u"p", u"a\\\"b"}},
      {u"p \"a\\\\\" b", {u"p", u"a\\", u"b"}},
      {u"p a\\", {u"p", u"a\\"}},
      {u"p \"a b\\\\\\\\\"", {u"p", u"a b\\\\"}},
  };
  // Each UTF-16 unit is cut to one char for the failure message, which is enough to identify these
  // ASCII cases.
  for (const auto& [line, parts] : cases) {
    EXPECT_EQ(split_command_line(line), parts) << std::string(line.begin(), line.end());
  }
}

TEST(CommandLine, ParsesTheArgumentsAfterTheProgramName) {
  // Splitting removes the quotes, so the parser sees +80 and 4 : 3 each as one value.
  auto result = parse_command_line(u"\"C:\\K\\korvel.exe\" --port \"+80\" --aspect \"4 : 3\" --print");
  ASSERT_TRUE(std::holds_alternative<RunOptions>(result));
  const RunOptions& o = std::get<RunOptions>(result);
  EXPECT_EQ(o.port, 80);
  EXPECT_DOUBLE_EQ(*o.aspect, 4.0 / 3.0);
  EXPECT_TRUE(o.print);

  // The program name is never taken for an option.
  EXPECT_TRUE(std::holds_alternative<RunOptions>(parse_command_line(u"--help")));
  // An empty quoted argument survives as an empty part, and is reported as an unknown option with
  // nothing after the space.
  EXPECT_EQ(std::get<OptionsStop>(parse_command_line(u"k \"\"")).message, "unknown option ");
}

TEST(CommandLine, NonAsciiArgumentsArriveAsUtf8) {
  auto result = parse_command_line(u"k --aspect 16\u3000x\u200A10 --f\u00F6\U0001F600");
  ASSERT_TRUE(std::holds_alternative<OptionsStop>(result));
  EXPECT_EQ(std::get<OptionsStop>(result).message, "unknown option --f\xC3\xB6\xF0\x9F\x98\x80");
  EXPECT_DOUBLE_EQ(*std::get<RunOptions>(parse_command_line(u"k --aspect 16\u3000x\u200A10")).aspect, 1.6);
}

TEST(CommandLine, UnpairedSurrogatesAreUnknownOptions) {
  // The unpaired unit is replaced in the message rather than dropped, so x and y stay on either
  // side of it.
  const std::u16string high_alone = u"k --port 80 --x" + std::u16string(1, char16_t(0xD800)) + u"y";
  EXPECT_EQ(std::get<OptionsStop>(parse_command_line(high_alone)).message, "unknown option --x\xEF\xBF\xBDy");
  // A low unit followed by a high one is not a pair, so each is replaced on its own.
  const std::u16string low_first = u"k --key " + std::u16string(1, char16_t(0xDC00)) + std::u16string(1, char16_t(0xD800));
  EXPECT_EQ(std::get<OptionsStop>(parse_command_line(low_first)).message,
            "unknown option \xEF\xBF\xBD\xEF\xBF\xBD");
  // A bad program name does not matter.
  EXPECT_TRUE(std::holds_alternative<RunOptions>(parse_command_line(std::u16string(1, char16_t(0xDFFF)) + u" --print")));
}

}  // namespace
}  // namespace korvel
