/*
 * Tests LinuxDesktopSink against a RecordingInjector that writes each injector call as one line of
 * text, so an expectation checks the calls, their order and their arguments together. Besides the
 * evdev key tables and how each operation maps to calls, the tests follow what happens once the
 * injector reports it has gone. Nothing more reaches it, and the print back end stands in. A
 * factory passed to the sink is asked for a new injector at most once every two seconds.
 */
#include "output/linux/linux_desktop_sink.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <cmath>
#include <limits>
#include <string>
#include <cstdio>
#include <functional>

#include "output/linux/evdev_keys.h"

namespace korvel {
namespace {

// Each injector call as one line of text: "point 0 1", "move -3 7", "wheel 3 -3",
// "keys 29+ 30- ..." (code and + for down, - for up), "text 61 a" (hex code points).
using Calls = std::vector<std::string>;

// gone() answers the lost flag, which tests set to take the desktop away. screen() returns size,
// which stays unknown unless a test sets it.
struct RecordingInjector final : Injector {
  Calls* calls;
  std::optional<ScreenSize> size;
  bool lost = false;
  bool gone() const override { return lost; }
  explicit RecordingInjector(Calls* out) : calls(out) {}
  std::optional<ScreenSize> screen() override { return size; }
  void point(double x, double y) override {
    char line[64];
    // %g prints whole values without decimals, so a clamped point reads "point 0 1".
    std::snprintf(line, sizeof line, "point %g %g", x, y);
    calls->push_back(line);
  }
  void move(int32_t dx, int32_t dy) override { calls->push_back("move " + std::to_string(dx) + " " + std::to_string(dy)); }
  void strokes(std::span<const KeyStroke> strokes) override {
    std::string line = "keys";
    for (const KeyStroke& k : strokes) line += " " + std::to_string(k.code) + (k.down ? "+" : "-");
    calls->push_back(line);
  }
  void wheel(int32_t v, int32_t h) override { calls->push_back("wheel " + std::to_string(v) + " " + std::to_string(h)); }
  void text(std::u32string characters) override {
    std::string line = "text";
    char hex[16];
    for (char32_t c : characters) {
      std::snprintf(hex, sizeof hex, " %x", static_cast<unsigned>(c));
      line += hex;
    }
    calls->push_back(line);
  }
};

std::string keys(std::initializer_list<std::pair<uint16_t, bool>> strokes) {
  std::string line = "keys";
  for (auto [code, down] : strokes) line += " " + std::to_string(code) + (down ? "+" : "-");
  return line;
}

// Short names for down and up in expected strokes.
constexpr bool D = true, U = false;

class LinuxSinkTest : public ::testing::Test {
 protected:
  LinuxSinkTest() {
    auto injector = std::make_unique<RecordingInjector>(&calls);
    fake = injector.get();
    sink = std::make_unique<LinuxDesktopSink>(std::move(injector), std::nullopt, nullptr);
  }
  Calls calls;
  RecordingInjector* fake = nullptr;
  std::unique_ptr<LinuxDesktopSink> sink;
};

// The same counts as the Windows key tables, 73 keys and 5 modifiers, with the samples mapped to
// evdev codes.
TEST(EvdevKeys, HoldExactlyTheirRows) {
  int keys = 0, modifiers = 0;
  for (uint32_t code = 0; code <= 0xFFFF; ++code) {
    keys += key_event_code(static_cast<uint16_t>(code)).has_value();
    modifiers += modifier_event_code(static_cast<uint16_t>(code)).has_value();
  }
  EXPECT_EQ(keys, 73);
  EXPECT_EQ(modifiers, 5);
  const std::pair<uint16_t, uint16_t> samples[] = {{0x00, KEY_A},      {0x16, KEY_6},         {0x17, KEY_5},
                                                   {0x18, KEY_EQUAL},  {0x1E, KEY_RIGHTBRACE}, {0x24, KEY_ENTER},
                                                   {0x32, KEY_GRAVE},  {0x35, KEY_ESC},       {0x63, KEY_F3},
                                                   {0x6D, KEY_F10},    {0x74, KEY_PAGEUP},    {0x7E, KEY_UP}};
  for (auto [code, event] : samples) EXPECT_EQ(key_event_code(code), event) << code;
  EXPECT_EQ(modifier_event_code(0x37), KEY_RIGHTCTRL);
  EXPECT_EQ(modifier_event_code(0x36), KEY_LEFTMETA);
}

// Points reach the injector as fractions, clamped to 0..1 with NaN as 0, and mouse buttons become
// BTN strokes. Wheel amounts are tripled with the horizontal negated, so 1, 1 gives 3, -3, and
// results saturate at the int32 limits. Text goes out in one call: the carriage return is dropped,
// the line feed is kept as a, and the stray 0xFF becomes fffd. A chord is a single strokes call.
TEST_F(LinuxSinkTest, OperationsBecomeInjectorCalls) {
  struct Case {
    std::string what;
    std::function<void(InputSink&)> act;
    Calls expected;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"point clamps", [](InputSink& s) { s.point_at(-0.2, 1.7); }, {"point 0 1"}},
      {"point NaN is 0", [nan](InputSink& s) { s.point_at(nan, 0.5); }, {"point 0 0.5"}},
      {"move as is", [](InputSink& s) { s.move_by(-3, 7); }, {"move -3 7"}},
      {"left click", [](InputSink& s) { s.mouse_button(false, true); }, {keys({{BTN_LEFT, D}})}},
      {"right release", [](InputSink& s) { s.mouse_button(true, false); }, {keys({{BTN_RIGHT, U}})}},
      {"no scroll", [](InputSink& s) { s.scroll(0, 0); }, {}},
      // 40ths of a notch to 120ths; the remote's horizontal grows to the left.
      {"scroll", [](InputSink& s) { s.scroll(1, 1); }, {"wheel 3 -3"}},
      {"scroll saturates", [](InputSink& s) { s.scroll(1'000'000'000, std::numeric_limits<int32_t>::min()); },
       {"wheel 2147483647 2147483647"}},
      {"media", [](InputSink& s) { s.media_key(16); }, {keys({{KEY_PLAYPAUSE, D}, {KEY_PLAYPAUSE, U}})}},
      {"unknown media", [](InputSink& s) { s.media_key(2); }, {}},
      {"text", [](InputSink& s) { s.type_text("a\r\nb\xFF"); }, {"text 61 a 62 fffd"}},
      {"empty text", [](InputSink& s) { s.type_text(""); }, {}},
      {"key", [](InputSink& s) { s.key(0x37, true); s.key(0x37, false); },
       {keys({{KEY_RIGHTCTRL, D}}), keys({{KEY_RIGHTCTRL, U}})}},
      {"unknown keys", [](InputSink& s) { s.key(0x39, true); s.key(0x0A, true); s.key(0x40, false); }, {}},
      {"chord", [](InputSink& s) { s.key_chord(0x00, 3); },
       {keys({{KEY_LEFTCTRL, D}, {KEY_LEFTSHIFT, D}, {KEY_A, D}, {KEY_A, U}, {KEY_LEFTSHIFT, U}, {KEY_LEFTCTRL, U}})}},
      {"show desktop", [](InputSink& s) { s.key_chord(0x67, 0); },
       {keys({{KEY_LEFTMETA, D}, {KEY_D, D}, {KEY_D, U}, {KEY_LEFTMETA, U}})}},
      {"meta alone", [](InputSink& s) { s.key_chord(0x7E, 8); }, {keys({{KEY_LEFTMETA, D}, {KEY_LEFTMETA, U}})}},
      {"alt tab", [](InputSink& s) { s.key_chord(0x30, 1); },
       {keys({{KEY_LEFTALT, D}, {KEY_TAB, D}, {KEY_TAB, U}, {KEY_LEFTALT, U}})}},
      {"chord key in no table", [](InputSink& s) { s.key_chord(0x0A, 3); }, {}},
  };
  for (const Case& c : cases) {
    calls.clear();
    c.act(*sink);
    EXPECT_EQ(calls, c.expected) << c.what;
  }
}

// With right Control and Meta held through key(), a Control+Shift chord presses only Left Shift
// around the key. A Meta chord then sends nothing, because every modifier it needs is already
// down.
TEST_F(LinuxSinkTest, HeldModifiersAreNeitherPressedNorReleasedByAChord) {
  sink->key(0x37, true);  // Command: right Control
  sink->key(0x36, true);  // right Command: Meta
  calls.clear();
  sink->key_chord(0x00, 1 | 2);
  EXPECT_EQ(calls, (Calls{keys({{KEY_LEFTSHIFT, D}, {KEY_A, D}, {KEY_A, U}, {KEY_LEFTSHIFT, U}})}));
  calls.clear();
  sink->key_chord(0x7E, 8);  // Meta alone, already held: nothing at all
  EXPECT_TRUE(calls.empty());
}

// The list holds evdev codes in press order, each once. An up for a key never pressed still goes
// out but leaves the list unchanged.
TEST_F(LinuxSinkTest, PressedKeysFollowKeyDownsAndUps) {
  sink->key(0x00, true);
  sink->key(0x38, true);
  sink->key(0x00, true);  // again: once, at the end
  EXPECT_EQ(sink->pressed_keys(), (std::vector<uint16_t>{KEY_LEFTSHIFT, KEY_A}));
  sink->key(0x01, false);  // never down: sent, list unchanged
  EXPECT_EQ(sink->pressed_keys(), (std::vector<uint16_t>{KEY_LEFTSHIFT, KEY_A}));
  sink->key(0x38, false);
  sink->key(0x00, false);
  EXPECT_TRUE(sink->pressed_keys().empty());
  EXPECT_FALSE(sink->repeats_held_keys());
}

// With the injector gone and no factory, no operation makes an injector call and nothing is
// recorded as pressed.
TEST_F(LinuxSinkTest, ADesktopThatHasGoneGetsNothingMore) {
  fake->lost = true;
  sink->point_at(0.5, 0.5);
  sink->move_by(3, 4);
  sink->mouse_button(false, true);
  sink->scroll(40, 0);
  sink->key(0x38, true);
  sink->key_chord(0x00, 1);
  sink->type_text("a");
  sink->media_key(0);
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(sink->pressed_keys().empty());
  // The print back end stands in, and it has no keys of its own to repeat.
  EXPECT_TRUE(sink->repeats_held_keys());
}

// The first operation after the loss asks the factory once. The second, made right away, must not
// ask again even though the factory would now succeed.
TEST(LinuxSink, ADesktopThatHasGoneIsLookedForAgainAtMostEveryTwoSeconds) {
  Calls old_calls, new_calls;
  auto old_injector = std::make_unique<RecordingInjector>(&old_calls);
  old_injector->lost = true;
  int tries = 0;
  bool back = false;
  // The factory counts each attempt and returns null until back is set, so tries shows how often
  // the sink looked.
  LinuxDesktopSink sink(std::move(old_injector), std::nullopt, nullptr, [&]() -> std::unique_ptr<Injector> {
    ++tries;
    if (!back) return nullptr;
    return std::make_unique<RecordingInjector>(&new_calls);
  });
  sink.key(0x38, true);  // printed: the desktop is not back
  EXPECT_EQ(tries, 1);
  back = true;
  sink.point_at(0.5, 0.5);  // too soon to look again
  EXPECT_EQ(tries, 1);
  EXPECT_TRUE(old_calls.empty());
  EXPECT_TRUE(new_calls.empty());
  EXPECT_TRUE(sink.pressed_keys().empty());
}

// The factory succeeds here, so the first operation after the loss goes to a new injector. The
// held Shift is released on neither desktop, and it drops off the pressed list.
TEST(LinuxSink, ADesktopThatIsBackGetsWhatFollows) {
  Calls old_calls, new_calls;
  auto old_injector = std::make_unique<RecordingInjector>(&old_calls);
  RecordingInjector* old_fake = old_injector.get();
  LinuxDesktopSink sink(std::move(old_injector), std::nullopt, nullptr,
                        [&] { return std::make_unique<RecordingInjector>(&new_calls); });
  sink.key(0x38, true);
  old_fake->lost = true;  // the held Shift went with the old desktop
  sink.move_by(1, 2);
  EXPECT_EQ(old_calls, (Calls{keys({{KEY_LEFTSHIFT, D}})}));
  EXPECT_EQ(new_calls, (Calls{"move 1 2"}));
  EXPECT_TRUE(sink.pressed_keys().empty());
}

// The option wins over the screen. Without it, a known screen gives width over height, and an
// unknown screen or one with zero width falls back to 16:9.
TEST(LinuxSink, AspectFromOptionElseScreenElseSixteenByNine) {
  Calls calls;
  auto sized = std::make_unique<RecordingInjector>(&calls);
  sized->size = ScreenSize{3840, 1080};
  EXPECT_DOUBLE_EQ(LinuxDesktopSink(std::move(sized), std::nullopt, nullptr).screen_aspect(), 3840.0 / 1080);
  auto unknown = std::make_unique<RecordingInjector>(&calls);
  EXPECT_DOUBLE_EQ(LinuxDesktopSink(std::move(unknown), std::nullopt, nullptr).screen_aspect(), 16.0 / 9);
  auto failing = std::make_unique<RecordingInjector>(&calls);
  failing->size = ScreenSize{0, 1080};
  EXPECT_DOUBLE_EQ(LinuxDesktopSink(std::move(failing), std::nullopt, nullptr).screen_aspect(), 16.0 / 9);
  auto given = std::make_unique<RecordingInjector>(&calls);
  given->size = ScreenSize{3840, 1080};
  EXPECT_DOUBLE_EQ(LinuxDesktopSink(std::move(given), 1.6, nullptr).screen_aspect(), 1.6);
}

}  // namespace
}  // namespace korvel
