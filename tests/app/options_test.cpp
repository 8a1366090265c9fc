/*
 * Tests parse_options on UTF-8 argument lists: defaults, flags, the value checks for port, key,
 * speed and aspect, the first-failure and help rules, key_value_positions, and the layout of
 * help_text. Two helpers unpack the result variant into either the options or the stop message.
 * Each helper records a test failure when the other alternative comes back, so every test reads as
 * a plain comparison.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace korvel {
namespace {

using Args = std::vector<std::string>;

RunOptions options_of(const Args& args) {
  auto result = parse_options(args);
  if (auto* stop = std::get_if<OptionsStop>(&result)) {
    ADD_FAILURE() << "stopped with \"" << stop->message << "\"";
    // Returns default options so the caller's expectations still run after the recorded failure.
    return {};
  }
  return std::get<RunOptions>(result);
}

std::string stop_of(const Args& args) {
  auto result = parse_options(args);
  if (auto* stop = std::get_if<OptionsStop>(&result)) return stop->message;
  ADD_FAILURE() << "parsed without a stop";
  // No real stop message equals this marker, so the caller's comparison also fails visibly.
  return "<parsed>";
}

TEST(Options, NoArgumentsGiveTheDefaults) {
  const RunOptions o = options_of({});
  EXPECT_EQ(o.port, 47816);
  EXPECT_FALSE(o.key.has_value());
  EXPECT_FALSE(o.aspect.has_value());
  EXPECT_EQ(o.speed, 1.0);
  EXPECT_FALSE(o.print);
  EXPECT_TRUE(o.bluetooth);
  EXPECT_FALSE(o.background);
  EXPECT_TRUE(o.tray);
  EXPECT_FALSE(o.welcome);
  EXPECT_FALSE(o.firewall_change.has_value());
}

TEST(Options, FlagsSetTheirFields) {
  const RunOptions o = options_of({"--print", "--no-bluetooth", "--background", "--no-tray", "--welcome"});
  EXPECT_TRUE(o.print);
  EXPECT_FALSE(o.bluetooth);
  EXPECT_TRUE(o.background);
  EXPECT_FALSE(o.tray);
  EXPECT_TRUE(o.welcome);
}

TEST(Options, FirewallChanges) {
  EXPECT_EQ(options_of({"--allow-firewall"}).firewall_change, FirewallChange::Allow);
  EXPECT_EQ(options_of({"--remove-firewall"}).firewall_change, FirewallChange::Remove);
  // When both options appear, the later one is taken, as with the other value options.
  EXPECT_EQ(options_of({"--allow-firewall", "--remove-firewall"}).firewall_change, FirewallChange::Remove);
  EXPECT_EQ(stop_of({"--allow-firewall=1"}), "unknown option --allow-firewall=1");
  // Not in the help text, which lists the options for running the receiver.
  EXPECT_EQ(help_text().find("firewall"), std::string::npos);
}

TEST(Options, PortValues) {
  // A leading plus and leading zeros are accepted; 00047 reads as decimal 47, not octal.
  const std::pair<std::string, uint16_t> good[] = {{"0", 0}, {"+80", 80}, {"65535", 65535}, {"00047", 47}};
  for (const auto& [text, port] : good) EXPECT_EQ(options_of({"--port", text}).port, port) << text;
  // Rejected: values past 65535, signs with no digits, a minus, surrounding spaces, hex, and a
  // value too long for any integer type.
  for (const char* bad : {"65536", "-1", "8o", "", "+", "-", "++1", " 80", "80 ", "99999999999999999999", "0x10"}) {
    EXPECT_EQ(stop_of({"--port", bad}), "--port takes a number") << bad;
  }
}

TEST(Options, KeyReadsPairsHighDigitFirst) {
  std::string text;
  // Builds 64 characters, with even positions cycling through the 22 hex digits of either case and
  // odd ones through f, F, 0 and a. For example, i = 0 gives "0f", which reads as 15, and i = 1
  // gives "1F", which reads as 31.
  for (int i = 0; i < 32; ++i) text += "0123456789abcdefABCDEF"[i % 22], text += "fF0a"[i % 4];
  const RunOptions o = options_of({"--key", text});
  ASSERT_TRUE(o.key.has_value());
  for (size_t i = 0; i < 32; ++i) {
    // Each pair's first digit is the high nibble, checked against std::stoi in base 16.
    EXPECT_EQ((*o.key)[i], std::stoi(text.substr(2 * i, 2), nullptr, 16)) << i;
  }
}

TEST(Options, BadKeys) {
  const std::string good(64, 'a');
  // Overwrites the end of 64 'a's with tail, keeping the byte length at 64.
  const auto with_last = [&](std::string_view tail) { return good.substr(0, 64 - tail.size()).append(tail); };
  std::string plus = good;
  // A sign counts as no hex digit, even in first place.
  plus[0] = '+';
  const std::string bad[] = {
      std::string(63, 'a'),
      std::string(65, 'a'),
      "",
      with_last("\xC3\xA9"),             // one non-ASCII character: 64 bytes, 63 characters
      good.substr(1).append("\xC3\xA9"),  // 64 characters, 65 bytes
      plus,
      with_last("g"),
      with_last(" "),
  };
  for (const auto& text : bad) EXPECT_EQ(stop_of({"--key", text}), "--key takes 64 hex digits") << text;
}

TEST(Options, SpeedValues) {
  const std::pair<std::string, double> good[] = {
      {"1.5", 1.5}, {".5", 0.5}, {"5.", 5.0}, {"2e0", 2.0}, {"+2E-1", 0.2}, {"1e400", INFINITY},
      {"inf", INFINITY}, {"+Infinity", INFINITY}, {"INF", INFINITY}, {"0.000001", 0.000001}};
  for (const auto& [text, speed] : good) EXPECT_EQ(options_of({"--speed", text}).speed, speed) << text;
  // Rejected: zero in any form, negatives, NaN, values that underflow to zero such as 1e-400,
  // incomplete exponents, leading or trailing text, hex, and a comma as the decimal point.
  for (const char* bad : {"0", "-1", "nan", "NaN", "-nan", "-inf", "0.0", "-0", "1e-400", ".", "", "e5", "1e", "1e+",
                          "1.5x", " 1", "1 ", "infin", "0x10", "1,5", "+-1"}) {
    EXPECT_EQ(stop_of({"--speed", bad}), "--speed takes a number above 0") << bad;
  }
}

TEST(Options, AspectValues) {
  const std::pair<std::string, double> good[] = {
      {"16:10", 1.6}, {"16/10", 1.6}, {"16x10", 1.6}, {"4 : 3", 4.0 / 3.0}, {"\t4\xC2\xA0:\xE3\x80\x80" "3 ", 4.0 / 3.0},
      {"1.5:1", 1.5}, {"3:4", 0.75}};
  for (const auto& [text, aspect] : good) {
    const RunOptions o = options_of({"--aspect", text});
    ASSERT_TRUE(o.aspect.has_value()) << text;
    // Compared within a few units in the last place, since 4.0 / 3.0 need not come out exact.
    EXPECT_DOUBLE_EQ(*o.aspect, aspect) << text;
  }
  // Rejected: uppercase X, a single number, zero on either side, three numbers, a missing side,
  // signs, non-finite parts, a ratio that overflows, a space as separator, and a space inside a
  // number.
  for (const char* bad : {"16X10", "16", "0:1", "1:0", "16:10:1", ":", "16:", ":10", "-16:10", "nan:1", "inf:1",
                          "1:inf", "1e300:1e-300", "16 10", "a:b", "16:1 0"}) {
    EXPECT_EQ(stop_of({"--aspect", bad}), "--aspect looks like 16:10") << bad;
  }
}

TEST(Options, LastOccurrenceWins) {
  const RunOptions o = options_of({"--speed", "2", "--port", "1", "--speed", "3", "--port", "2"});
  EXPECT_EQ(o.speed, 3.0);
  EXPECT_EQ(o.port, 2);
}

TEST(Options, KeyValuePositionsFollowTheParser) {
  const std::string key(64, 'a');
  // A --key that the option before it takes as its value, or one with nothing after it, yields no
  // position. A --key followed by another option still claims that option as its value.
  const std::pair<Args, std::vector<size_t>> cases[] = {
      {{}, {}},
      {{"--key", key}, {1}},
      {{"--print", "--key", key, "--key", key}, {2, 4}},
      {{"--aspect", "--key", "--key", key}, {3}},  // the first --key is the aspect's value
      {{"--key", "--print"}, {1}},
      {{"--print", "--key"}, {}},
  };
  for (const auto& [args, positions] : cases) {
    EXPECT_EQ(key_value_positions(args), positions) << ::testing::PrintToString(args);
  }
}

TEST(Options, Stops) {
  // Values are taken whatever they look like, a help request gives an empty message, and whichever
  // error or help comes first decides the result; -h is accepted but -H is not.
  const std::pair<Args, std::string> cases[] = {
      {{"--port"}, "--port needs a value"},
      {{"--print", "--aspect"}, "--aspect needs a value"},
      {{"--port", "--print"}, "--port takes a number"},  // a value, whatever it looks like
      {{"--key", "--help"}, "--key takes 64 hex digits"},
      {{"--foo"}, "unknown option --foo"},
      {{"--port=80"}, "unknown option --port=80"},
      {{"print"}, "unknown option print"},
      {{""}, "unknown option "},
      {{"--PRINT"}, "unknown option --PRINT"},
      {{"-H"}, "unknown option -H"},
      {{"--foo", "--help"}, "unknown option --foo"},  // the first failure wins
      {{"--port", "x", "--help"}, "--port takes a number"},
      {{"--help"}, ""},
      {{"-h", "--foo"}, ""},
      {{"--print", "-h"}, ""},
      {{"--speed", "1", "--speed"}, "--speed needs a value"},
  };
  // args.front() labels each case; every case here has at least one argument.
  for (const auto& [args, message] : cases) EXPECT_EQ(stop_of(args), message) << args.front();
}

TEST(Options, InvalidUtf8IsAnUnknownOption) {
  // Bad bytes are replaced inside the reported option rather than dropped.
  EXPECT_EQ(stop_of({"--\xFFport"}), "unknown option --\xEF\xBF\xBDport");
  EXPECT_EQ(stop_of({"--port", "8\xC0"}), "unknown option 8\xEF\xBF\xBD");
  EXPECT_EQ(stop_of({"--foo", "\xFF"}), "unknown option --foo");  // still the first failure wins
  // A surrogate encoded in UTF-8 is not valid.
  EXPECT_EQ(stop_of({"\xED\xA0\x80"}), "unknown option \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(options_of({"--aspect", "16\xE2\x80\x8A:10"}).aspect, 1.6);  // hair space trims
}

TEST(Options, HelpTextLines) {
  const std::string help = help_text();
  EXPECT_EQ(help.back(), 'p');  // no final line feed of its own
  std::vector<std::string> lines;
  // Splits on line feeds and keeps empty lines; the last piece runs to the end because end is
  // npos.
  for (size_t start = 0;;) {
    const size_t end = help.find('\n', start);
    lines.push_back(help.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // Twelve lines: the title, a blank line, nine option lines and --help.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], "korvel: the Korvel receiver for Linux and Windows");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[8],
            "  --background      Windows: write the log to %LOCALAPPDATA%\\Korvel\\korvel.log even when started "
            "from a terminal");
  EXPECT_EQ(lines[11], "  --help");
  // Each option line: two spaces, the option padded to 18 characters, the description.
  for (size_t i = 2; i < 11; ++i) {
    EXPECT_EQ(lines[i].substr(0, 4), "  --") << i;
    // Two spaces plus an 18-wide option field fill columns 0 to 19, so index 19 is padding and the
    // description starts at 20.
    EXPECT_EQ(lines[i][19], ' ') << i;
    EXPECT_NE(lines[i][20], ' ') << i;
  }
}

}  // namespace
}  // namespace korvel
