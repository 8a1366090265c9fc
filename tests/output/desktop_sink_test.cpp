/*
 * Checks the desktop sink against a FakeDesktop that stores each send call as one batch of
 * InputRecords, so each expectation pins down both the records and how many calls carried them.
 * The fixture gives the fake scan codes for six virtual keys, and any other key answers 0, which
 * makes the sink send it by virtual key instead. The cases cover the key tables, single keys,
 * chords, text, the pointer, wheels, media keys and the screen aspect.
 */
#include "output/desktop_sink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fakes.h"
#include "output/key_tables.h"

namespace korvel {
namespace {

// Scan code plus the extended flag, the form the Command, right Command and Up cases expect.
constexpr uint32_t kScanExt = kKeyScanCode | kKeyExtended;

InputRecord vk_down(uint16_t vk, uint32_t extra = 0) { return key_record(vk, 0, extra); }
InputRecord vk_up(uint16_t vk, uint32_t extra = 0) { return key_record(vk, 0, kKeyUp | extra); }

class DesktopSinkTest : public ::testing::Test {
 protected:
  // The raw pointer is kept before the fake moves into the sink, so tests can still change its
  // scan codes or screen. The sink gets no aspect option and no gamepad bus.
  DesktopSinkTest() {
    auto desktop = std::make_unique<FakeDesktop>(&batches);
    // Home and Delete in the key cases rely on having no entry here, so they go out by virtual
    // key.
    desktop->scan_codes = {{0xA3, 0x1D}, {0x41, 0x1E}, {0xA0, 0x2A}, {0x26, 0x48}, {0x5B, 0x5B}, {0x2D, 0x52}};
    fake = desktop.get();
    sink = std::make_unique<DesktopSink>(std::move(desktop), std::nullopt, nullptr);
  }
  Batches batches;
  FakeDesktop* fake = nullptr;
  std::unique_ptr<DesktopSink> sink;
};

// Walks all 65536 codes. No code may be in both tables, the key table must hold exactly 73 codes
// and the modifier table 5, and the sampled rows must map as listed.
TEST(KeyTables, HoldExactlyTheirRows) {
  int keys = 0, modifiers = 0;
  for (uint32_t code = 0; code <= 0xFFFF; ++code) {
    const bool key = key_vk(static_cast<uint16_t>(code)).has_value();
    const bool mod = modifier_vk(static_cast<uint16_t>(code)).has_value();
    EXPECT_FALSE(key && mod) << code;
    keys += key;
    modifiers += mod;
  }
  EXPECT_EQ(keys, 73);
  EXPECT_EQ(modifiers, 5);
  const std::pair<uint16_t, uint16_t> samples[] = {{0x00, 0x41}, {0x16, 0x36}, {0x17, 0x35}, {0x18, 0xBB},
                                                   {0x1E, 0xDD}, {0x24, 0x0D}, {0x32, 0xC0}, {0x35, 0x1B},
                                                   {0x63, 0x72}, {0x6D, 0x79}, {0x76, 0x73}, {0x7E, 0x26}};
  for (auto [code, vk] : samples) EXPECT_EQ(key_vk(code), vk) << code;
  EXPECT_EQ(modifier_vk(0x36), 0x5B);
  EXPECT_EQ(modifier_vk(0x37), 0xA3);
}

struct KeyCase {
  uint16_t code;
  bool down;
  std::vector<InputRecord> records;  // empty: no call at all
};

// Batches are cleared for each case, so one expected batch proves the key went out in a single
// send call. An empty records list means key() made no call, as for codes in neither table.
TEST_F(DesktopSinkTest, KeySendsOneRecordByScanCodeOrVirtualKey) {
  const KeyCase cases[] = {
      {0x37, true, {key_record(0xA3, 0x1D, kScanExt)}},           // Command → right Control, extended
      {0x36, false, {key_record(0x5B, 0x5B, kScanExt | kKeyUp)}},  // right Command → Windows key
      {0x38, true, {key_record(0xA0, 0x2A, kKeyScanCode)}},
      {0x00, true, {key_record(0x41, 0x1E, kKeyScanCode)}},
      {0x00, false, {key_record(0x41, 0x1E, kKeyScanCode | kKeyUp)}},
      {0x7E, true, {key_record(0x26, 0x48, kScanExt)}},
      {0x73, true, {vk_down(0x24, kKeyExtended)}},  // Home without a scan code
      {0x75, false, {vk_up(0x2E, kKeyExtended)}},   // Delete without a scan code
      {0x24, true, {vk_down(0x0D)}},
      {0x39, true, {}},  // Caps Lock
      {0x3C, true, {}},  // right Shift
      {0x0A, true, {}},
      {0x40, true, {}},
  };
  for (const auto& c : cases) {
    batches.clear();
    sink->key(c.code, c.down);
    if (c.records.empty()) {
      EXPECT_TRUE(batches.empty()) << c.code;
    } else {
      EXPECT_EQ(batches, Batches{c.records}) << c.code;
    }
  }
}

TEST_F(DesktopSinkTest, PressedKeysKeepEachKeyOnceInPressOrder) {
  sink->key(0x37, true);
  EXPECT_EQ(sink->pressed_keys(), (std::vector<uint16_t>{0xA3}));
  sink->key(0x00, true);
  sink->key(0x01, true);
  sink->key(0x00, true);  // again: moves to the end
  // Trace: 0x37 adds 0xA3, 0x00 adds 0x41 and 0x01 adds 0x53. The second 0x00 then moves 0x41
  // behind 0x53 rather than adding it twice.
  EXPECT_EQ(sink->pressed_keys(), (std::vector<uint16_t>{0xA3, 0x53, 0x41}));
  batches.clear();
  sink->key(0x02, false);  // never down: the up still goes out
  EXPECT_EQ(batches, (Batches{{vk_up(0x44)}}));
  sink->key(0x39, true);  // in no table
  sink->key(0x01, false);
  EXPECT_EQ(sink->pressed_keys(), (std::vector<uint16_t>{0xA3, 0x41}));
}

struct ChordCase {
  const char* name;
  std::vector<uint16_t> held;  // remote codes pressed through `key` first
  uint16_t key;
  uint16_t mods;
  Batches sent;
};

// Each case builds its own sink, so keys held in one case cannot leak into the next. A chord goes
// out in one send call, with every key sent by virtual key and scan 0, and the modifiers are
// released in reverse order. Modifiers already held through key() are left out, and a chord they
// fully cover sends nothing.
TEST_F(DesktopSinkTest, ChordWrapsTheKeyInModifiersInOneCall) {
  const ChordCase cases[] = {
      {"ctrl shift A", {}, 0x00, 3,
       {{vk_down(0x11), vk_down(0x10), vk_down(0x41), vk_up(0x41), vk_up(0x10), vk_up(0x11)}}},
      {"F11 is Windows+D", {}, 0x67, 0,
       {{vk_down(0x5B, kKeyExtended), vk_down(0x44), vk_up(0x44), vk_up(0x5B, kKeyExtended)}}},
      {"Up with Command bit is the Windows key", {}, 0x7E, 8,
       {{vk_down(0x5B, kKeyExtended), vk_up(0x5B, kKeyExtended)}}},
      {"Windows key already held", {0x36}, 0x7E, 8, {}},
      {"Alt+Tab", {}, 0x30, 1, {{vk_down(0x12), vk_down(0x09), vk_up(0x09), vk_up(0x12)}}},
      {"held Command stands for Control", {0x37}, 0x00, 1, {{vk_down(0x41), vk_up(0x41)}}},
      {"held Shift stands for shift", {0x38}, 0x00, 3,
       {{vk_down(0x11), vk_down(0x41), vk_up(0x41), vk_up(0x11)}}},
      {"arrow is extended", {}, 0x7B, 2,
       {{vk_down(0x10), vk_down(0x25, kKeyExtended), vk_up(0x25, kKeyExtended), vk_up(0x10)}}},
      {"all four", {}, 0x01, 0x1F,
       {{vk_down(0x11), vk_down(0x10), vk_down(0x12), vk_down(0x5B, kKeyExtended), vk_down(0x53), vk_up(0x53),
         vk_up(0x5B, kKeyExtended), vk_up(0x12), vk_up(0x10), vk_up(0x11)}}},
      {"key in no table sends nothing", {}, 0x0A, 3, {}},
      {"modifier code is not a chord key", {}, 0x37, 1, {}},
  };
  for (const auto& c : cases) {
    Batches local;
    auto desktop = std::make_unique<FakeDesktop>(&local);
    desktop->scan_codes = fake->scan_codes;
    DesktopSink s(std::move(desktop), std::nullopt, nullptr);
    // Clearing after the held keys leaves only the chord's own records to compare.
    for (uint16_t code : c.held) s.key(code, true);
    local.clear();
    const auto held_before = s.pressed_keys();
    s.key_chord(c.key, c.mods);
    EXPECT_EQ(local, c.sent) << c.name;
    EXPECT_EQ(s.pressed_keys(), held_before) << c.name;
  }
}

struct TextCase {
  const char* text;
  std::vector<InputRecord> records;
};

// Unicode records carry vk 0 and put the UTF-16 unit in the scan field.
InputRecord unit_down(uint16_t unit) { return key_record(0, unit, kKeyUnicode); }
InputRecord unit_up(uint16_t unit) { return key_record(0, unit, kKeyUnicode | kKeyUp); }

// Carriage returns are dropped and a line feed becomes Return. A four-byte UTF-8 sequence becomes
// two surrogate units. A byte that starts no valid sequence becomes U+FFFD before decoding goes
// on, and a three-byte sequence cut after two bytes yields two U+FFFD. Text left empty makes no
// call, and any other text goes out in one batch.
TEST_F(DesktopSinkTest, TextGoesAsUnicodeUnitsWithReturnForLineFeed) {
  const TextCase cases[] = {
      {"a\r\nb", {unit_down('a'), unit_up('a'), vk_down(0x0D), vk_up(0x0D), unit_down('b'), unit_up('b')}},
      {"\xF0\x9F\x98\x80", {unit_down(0xD83D), unit_up(0xD83D), unit_down(0xDE00), unit_up(0xDE00)}},
      {"a\xC3\xB1\xE2\x82\xAC",
       {unit_down('a'), unit_up('a'), unit_down(0xF1), unit_up(0xF1), unit_down(0x20AC), unit_up(0x20AC)}},
      {"\r\r", {}},
      {"", {}},
      {"\xFF" "a", {unit_down(0xFFFD), unit_up(0xFFFD), unit_down('a'), unit_up('a')}},  // not UTF-8
      {"\xE2\x82", {unit_down(0xFFFD), unit_up(0xFFFD), unit_down(0xFFFD), unit_up(0xFFFD)}},  // cut short
  };
  for (const auto& c : cases) {
    batches.clear();
    sink->type_text(c.text);
    if (c.records.empty()) {
      EXPECT_TRUE(batches.empty()) << c.text;
    } else {
      EXPECT_EQ(batches, Batches{c.records}) << c.text;
    }
  }
}

// Each coordinate is clamped to 0..1, with NaN counting as 0, then scaled by 65535 and rounded
// half away from zero. For example, 0.5 gives 32767.5 and so 32768, and 0.25 gives 16383.75 and so
// 16384.
TEST_F(DesktopSinkTest, PointAtClampsAndRoundsHalvesAwayFromZero) {
  constexpr uint32_t kAbsolute = 0xC001;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double x, y;
    int32_t dx, dy;
  } cases[] = {
      {-0.2, 1.7, 0, 65535}, {0.5, 0.5, 32768, 32768}, {1, 0, 65535, 0},
      {nan, 0.25, 0, 16384}, {0.25, nan, 16384, 0},   {-INFINITY, INFINITY, 0, 65535},
  };
  for (const auto& c : cases) {
    batches.clear();
    sink->point_at(c.x, c.y);
    EXPECT_EQ(batches, (Batches{{mouse_record(c.dx, c.dy, 0, kAbsolute)}})) << c.x << " " << c.y;
  }
}

// Each move and each button edge is its own send call, and button records have zero deltas.
TEST_F(DesktopSinkTest, MovesAndButtons) {
  sink->move_by(-5, 7);
  sink->mouse_button(false, true);
  sink->mouse_button(false, false);
  sink->mouse_button(true, true);
  sink->mouse_button(true, false);
  EXPECT_EQ(batches, (Batches{{mouse_record(-5, 7, 0, 0x0001)},
                              {mouse_record(0, 0, 0, 0x0002)},
                              {mouse_record(0, 0, 0, 0x0004)},
                              {mouse_record(0, 0, 0, 0x0008)},
                              {mouse_record(0, 0, 0, 0x0010)}}));
}

// Amounts are tripled and the horizontal one is negated, so 1 gives 3 and -3, and a horizontal -2
// gives 6. Results saturate: 1e9 times 3 exceeds the int32 maximum and goes out as kMax, and a
// horizontal kMin negates to kMax. A zero axis is skipped, and vertical goes first, each axis in
// its own call.
TEST_F(DesktopSinkTest, ScrollSendsEachWheelInItsOwnCallAndSaturates) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  const struct {
    int32_t vertical, horizontal;
    Batches sent;
  } cases[] = {
      {0, 0, {}},
      {1, 1, {{mouse_record(0, 0, 3, kMouseWheel)}, {mouse_record(0, 0, -3, kMouseHWheel)}}},
      {0, -2, {{mouse_record(0, 0, 6, kMouseHWheel)}}},
      {1'000'000'000, 0, {{mouse_record(0, 0, kMax, kMouseWheel)}}},
      {-1'000'000'000, kMin, {{mouse_record(0, 0, kMin, kMouseWheel)}, {mouse_record(0, 0, kMax, kMouseHWheel)}}},
  };
  for (const auto& c : cases) {
    batches.clear();
    sink->scroll(c.vertical, c.horizontal);
    EXPECT_EQ(batches, c.sent) << c.vertical << " " << c.horizontal;
  }
}

// Each known code sends its virtual key down and up in one batch.
TEST_F(DesktopSinkTest, MediaKeysByCode) {
  const std::pair<uint16_t, uint16_t> keys[] = {{0, 0xAF}, {1, 0xAE}, {7, 0xAD}, {16, 0xB3}, {17, 0xB0}, {18, 0xB1}};
  for (auto [code, vk] : keys) {
    batches.clear();
    sink->media_key(code);
    EXPECT_EQ(batches, (Batches{{vk_down(vk), vk_up(vk)}})) << code;
  }
  batches.clear();
  for (uint16_t code : {2, 3, 19, 0xFFFF}) sink->media_key(code);
  EXPECT_TRUE(batches.empty());
}

// Without an aspect option the fake's screen is read on every call, so changing fake->screen
// changes the answer. A zero width or a negative height falls back to 16:9.
TEST_F(DesktopSinkTest, AspectFromOptionOrMetricsAskedEachTime) {
  fake->screen = {3840, 1080};
  EXPECT_DOUBLE_EQ(sink->screen_aspect(), 3840.0 / 1080.0);
  fake->screen = {0, 1080};
  EXPECT_DOUBLE_EQ(sink->screen_aspect(), 16.0 / 9.0);
  fake->screen = {1920, -1};
  EXPECT_DOUBLE_EQ(sink->screen_aspect(), 16.0 / 9.0);

  DesktopSink fixed(std::make_unique<FakeDesktop>(&batches), 4.0 / 3.0, nullptr);
  EXPECT_DOUBLE_EQ(fixed.screen_aspect(), 4.0 / 3.0);
  EXPECT_FALSE(fixed.repeats_held_keys());
  EXPECT_FALSE(fixed.gamepad_ready());
}

}  // namespace
}  // namespace korvel
