/*
 * Checks parse_frame against hand-written hex frames. Each frame is a 7-byte header (a flags byte,
 * a little-endian 32-bit session id and a little-endian 16-bit seq), then elements of a type byte,
 * a length byte L and L value bytes. The tests fix which inputs reject the whole frame: a short
 * header, flags other than 0x80 or 0x81, or an L running past the end. Other inputs only leave an
 * element without effect: an unknown type, a too-short L, or a lone trailing byte. parse turns hex
 * into bytes and parses it; the k constants are well-formed pieces reused across tests.
 */
#include "proto/frame.h"

#include <gtest/gtest.h>

#include "proto/hex.h"

namespace korvel {
namespace {

using test::hex;
using Bytes = std::vector<uint8_t>;

// Header: flags, session id 0x04030201, seq 0xBBAA.
const std::string kHeader = "80 01020304 AABB";
// Type 01 with L = 0x10: four little-endian 32-bit signed values.
const std::string kTotals = "01 10 01000000 FEFFFFFF 00000080 FFFFFF7F";  // 1, -2, INT32_MIN, INT32_MAX
// Type 02 with L = 6: three little-endian 16-bit fields; 0xABCD is compared as int16.
const std::string kAir = "02 06 3412 CDAB FFFF";
// Type 03 with L = 8: four int16 values, read as 1, -1, -32768 and 32767.
const std::string kSticks = "03 08 0100 FFFF 0080 FF7F";

// b is destroyed when parse returns, so only a Frame holding its own data stays usable;
// OwnsItsPayloads tests the same from the other side.
std::optional<Frame> parse(const std::string& text) {
  const Bytes b = hex(text);
  return parse_frame(b);
}

TEST(Frame, HeaderOnly) {
  const auto frame = parse(kHeader);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->session_id, 0x04030201u);
  EXPECT_EQ(frame->seq, 0xBBAA);
  EXPECT_FALSE(frame->wants_reply);
  EXPECT_FALSE(frame->totals || frame->air || frame->sticks);
  EXPECT_TRUE(frame->events.empty());
  // Flags 0x81 set wants_reply, and a session id of 0 is not refused.
  EXPECT_TRUE(parse("81 00000000 0000")->wants_reply);  // id 0 still parses
}

TEST(Frame, RejectedInputs) {
  // Rejected: too short for the 7-byte header, flags outside 0x80 and 0x81, an L reaching past the
  // end even after a good element, and L = 255 with only 254 bytes left.
  const std::string cases[] = {
      "",
      "80",
      "80 01020304 AA",                      // 6 bytes
      "00 01020304 AABB", "7F 01020304 AABB", "82 01020304 AABB", "FF 01020304 AABB", "C0 01020304 AABB",
      kHeader + kTotals + "04 0A 0102030405",  // L = 10 with 5 value bytes left, after a good element
      kHeader + "09 01",                     // L = 1 with nothing left
      kHeader + "01 FF" + std::string(2 * 254, '0'),
  };
  for (const auto& c : cases) EXPECT_FALSE(parse(c).has_value()) << c;
}

TEST(Frame, DecodesEveryElement) {
  // L = 0x13 = 19 = 2 seq bytes + 16 totals bytes + 1 payload byte.
  const auto frame = parse(kHeader + kTotals + kAir + kSticks + "04 13 3412 01000000 02000000 03000000 04000000 0E");
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->totals, (Totals{1, -2, INT32_MIN, INT32_MAX}));
  EXPECT_EQ(frame->air, (AirSample{0x1234, int16_t(0xABCD), 0xFFFF}));
  EXPECT_EQ(frame->sticks, (Sticks{1, -1, -32768, 32767}));
  ASSERT_EQ(frame->events.size(), 1u);
  EXPECT_EQ(frame->events[0].seq, 0x1234);
  EXPECT_EQ(frame->events[0].totals, (Totals{1, 2, 3, 4}));
  EXPECT_EQ(frame->events[0].payload, Bytes{0x0E});  // L = 19: just the command
}

TEST(Frame, LengthsAndRepeats) {
  struct Case {
    std::string body;
    bool totals, air, sticks;
    size_t events;
  };
  // Elements that parse but set nothing: totals need L ≥ 16, air 6, sticks 8, and an event at
  // least 19, so an empty payload is dropped.
  const Case cases[] = {
      {"00", false, false, false, 0},                                   // a lone trailing byte
      {kTotals + "01", true, false, false, 0},                          // trailing byte after an element
      {"01 0C 010000000200000003000000", false, false, false, 0},       // totals with L = 12: skipped
      {"02 05 0102030405 03 07 01020304050607", false, false, false, 0},  // short air and sticks
      {"04 12 " + std::string(2 * 18, '0'), false, false, false, 0},    // event with L = 18: skipped
      {"09 03 010203 00 00 FF 00", false, false, false, 0},             // unknown types, empty values
      {"09 00", false, false, false, 0},
      {kAir + "02 05 0102030405", false, true, false, 0},               // a later short element does not erase
  };
  for (const auto& c : cases) {
    const auto frame = parse(kHeader + c.body);
    ASSERT_TRUE(frame) << c.body;
    EXPECT_EQ(frame->totals.has_value(), c.totals) << c.body;
    EXPECT_EQ(frame->air.has_value(), c.air) << c.body;
    EXPECT_EQ(frame->sticks.has_value(), c.sticks) << c.body;
    EXPECT_EQ(frame->events.size(), c.events) << c.body;
  }
}

TEST(Frame, LastElementWinsAndEventsAccumulate) {
  // Longer L values keep their leading fields and drop the extra bytes; the last totals and air
  // win; events keep arrival order (seq 2 before seq 1), not seq order.
  const auto frame = parse(kHeader + "02 06 010002000300" + "02 08 0400050006000000" +  // longer L: extra ignored
                           "01 10 01000000020000000300000004000000" + "01 11 0500000006000000070000000800000099" +
                           "04 14 0200 00000000000000000000000000000000 0B41" +
                           "04 13 0100 01000000000000000000000000000000 01");
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->air, (AirSample{4, 5, 6}));
  EXPECT_EQ(frame->totals, (Totals{5, 6, 7, 8}));
  ASSERT_EQ(frame->events.size(), 2u);
  EXPECT_EQ(frame->events[0].seq, 2);
  EXPECT_EQ(frame->events[0].payload, (Bytes{0x0B, 'A'}));
  EXPECT_EQ(frame->events[1].seq, 1);
  EXPECT_EQ(frame->events[1].totals.pointer_x, 1);
  EXPECT_EQ(frame->events[1].payload, Bytes{0x01});
}

TEST(Frame, LongestEventPayload) {
  // L = 0xFF, the largest a length byte holds, leaves 255 - 2 - 16 = 237 payload bytes.
  const auto frame = parse(kHeader + "04 FF 0100" + std::string(2 * 16, '0') + std::string(2 * 237, 'A'));
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->events.size(), 1u);
  EXPECT_EQ(frame->events[0].payload, Bytes(237, 0xAA));
}

TEST(Frame, OwnsItsPayloads) {
  Bytes input = hex(kHeader + "04 14 0100 00000000000000000000000000000000 0B41");
  const auto frame = parse_frame(input);
  // Wiping the input after parsing shows the payload was copied, not referenced.
  std::fill(input.begin(), input.end(), uint8_t{0});
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->events[0].payload, (Bytes{0x0B, 'A'}));
}

}  // namespace
}  // namespace korvel
