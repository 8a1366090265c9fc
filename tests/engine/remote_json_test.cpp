/*
 * Checks the JSON readers for remote messages against tables of inputs: hello_description,
 * parse_big_pointer, the settings text and shortest_float. Each case streams its JSON on failure
 * so the failing row is named. A separate test pins how numbers too large for a double are read,
 * so that one huge value does not spoil the rest of a message.
 */
#include "engine/remote_json.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(HelloDescription, FromNameAndModel) {
  struct Case {
    std::string json;
    std::optional<std::string> description;
  };
  // Only string values under the exact lower-case keys count; JSON that parses but is not an
  // object, or an object with neither string, gives an empty description, while text that does not
  // parse gives nullopt.
  const Case cases[] = {
      {R"({"name":"Desk","model":"iPhone"})", "Desk (iPhone)"},
      {R"({"name":"Desk"})", "Desk ()"},
      {R"({"name":"Desk","model":""})", "Desk ()"},
      {R"({"model":"Watch"})", "Watch"},
      {R"({"name":"","model":"Watch"})", "Watch"},
      {R"({"name":7,"model":["x"]})", ""},
      {R"({"Name":"Desk"})", ""},
      {"{}", ""},
      {"[1,2]", ""},
      {"\"Desk\"", ""},
      {"", std::nullopt},
      {"{\"name\":\"Desk\"", std::nullopt},
      {"{\"name\":\"\xff\"}", std::nullopt},
      {R"({"name":"Desk"} trailing)", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(hello_description(c.json), c.description) << c.json;
}

TEST(ParseBigPointer, BuildsACompleteRecordKeyByKey) {
  struct Case {
    std::string json;
    PointerSettings settings;
  };
  const PointerSettings defaults;
  // Keys apply one by one over the defaults and a value of the wrong type keeps its default; size
  // clamps into 1 to 8, color takes leading '#' signs (even two) before exactly six hex digits in
  // either case, and style only takes lower-case names.
  const Case cases[] = {
      {"{}", defaults},
      {R"({"on":true,"style":"spot","size":2,"color":"#102030","fade":false})",
       {.on = true, .style = PointerStyle::Spot, .size = 2.0f, .color = {0x10, 0x20, 0x30}, .fade = false}},
      {R"({"on":1,"fade":"no"})", defaults},
      {R"({"style":"dot"})", {.style = PointerStyle::Dot}},
      {R"({"style":"halo"})", {.style = PointerStyle::Halo}},
      {R"({"style":"Dot"})", defaults},
      {R"({"style":3})", defaults},
      {R"({"size":12})", {.size = 8.0f}},
      {R"({"size":0.5})", {.size = 1.0f}},
      {R"({"size":-3})", {.size = 1.0f}},
      {R"({"size":2.5})", {.size = 2.5f}},
      {R"({"size":"5"})", defaults},
      {R"({"color":"##0A0b0C"})", {.color = {10, 11, 12}}},
      {R"({"color":"abcdef"})", {.color = {0xAB, 0xCD, 0xEF}}},
      {R"({"color":"#abc"})", defaults},
      {R"({"color":"#abcdefa"})", defaults},
      {R"({"color":"#abcdeg"})", defaults},
      {R"({"color":"#+1abcd"})", defaults},
      {R"({"find":false,"on":true})", {.on = true}},
  };
  for (const Case& c : cases) {
    const auto message = parse_big_pointer(c.json);
    ASSERT_TRUE(message) << c.json;
    // find stays false whenever the JSON does not set it to true.
    EXPECT_FALSE(message->find) << c.json;
    EXPECT_EQ(message->settings, c.settings) << c.json;
  }
}

TEST(ParseBigPointer, FindAndRejects) {
  const auto find = parse_big_pointer(R"({"find":true,"on":true})");
  ASSERT_TRUE(find);
  EXPECT_TRUE(find->find);
  // Only a JSON object gives a message: arrays, scalars and broken text give none.
  EXPECT_FALSE(parse_big_pointer("[]"));
  EXPECT_FALSE(parse_big_pointer("true"));
  EXPECT_FALSE(parse_big_pointer("{"));
  EXPECT_FALSE(parse_big_pointer(""));
}

// nlohmann's parser refuses a whole text at a number beyond the double range;
// such a number reads as infinity instead, so the other keys still count.
TEST(RemoteJson, NumbersBeyondTheDoubleRangeKeepTheOtherKeys) {
  const std::string digits(400, '9');
  EXPECT_EQ(hello_description(R"({"name":"Desk","battery":1e400,"model":"iPhone"})"), "Desk (iPhone)");
  EXPECT_EQ(hello_description(R"({"battery":-)" + digits + R"(,"name":"1e400","model":"Watch"})"), "1e400 (Watch)");
  // A non-object still gives an empty description even when its numbers overflow.
  EXPECT_EQ(hello_description("[1e400,2,-1e999]"), "");
  EXPECT_EQ(hello_description("1e400"), "");
  EXPECT_EQ(hello_description(R"({"name":"Desk","battery":1e400)"), std::nullopt);  // still not JSON

  struct Case {
    std::string json;
    PointerSettings settings;
  };
  // An infinite size, positive or negative, keeps the default instead of clamping, while the
  // finite 1e308 clamps to 8 and 1e-400, too small for a double, clamps to 1.
  const Case cases[] = {
      {R"({"on":true,"size":1e400,"style":"halo"})", {.on = true, .style = PointerStyle::Halo}},
      {R"({"on":true,"size":-1e400})", {.on = true}},
      {R"({"on":true,"size":)" + digits + "}", {.on = true}},
      {R"({"x":[1e400,-1E+999],"size":3,"y":1e400,"on":true})", {.on = true, .size = 3.0f}},
      {R"({"size":1e308,"on":true})", {.on = true, .size = 8.0f}},
      {R"({"size":1e-400,"on":true})", {.on = true, .size = 1.0f}},
  };
  for (const Case& c : cases) {
    const auto message = parse_big_pointer(c.json);
    ASSERT_TRUE(message) << c.json;
    EXPECT_EQ(message->settings, c.settings) << c.json;
  }
}

TEST(PointerSettingsText, OffOrStyleAndShortestSize) {
  // With on false the text is just off, whatever the style; the default settings read as Arrow
  // with size 4.
  EXPECT_EQ(pointer_settings_text({.on = false, .style = PointerStyle::Halo}), "off");
  EXPECT_EQ(pointer_settings_text({.on = true}), "Arrow, size 4");
  EXPECT_EQ(pointer_settings_text({.on = true, .style = PointerStyle::Spot, .size = 2.5f}), "Spot, size 2.5");
  EXPECT_EQ(shortest_float(1.1f), "1.1");
  EXPECT_EQ(shortest_float(8.0f), "8");
  // 1.1f prints as 1.1 although the float is not exactly 1.1, while the float nearest 1/3 needs
  // eight digits.
  EXPECT_EQ(shortest_float(static_cast<float>(1.0 / 3.0)), "0.33333334");
}

}  // namespace
}  // namespace korvel
