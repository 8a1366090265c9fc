/*
 * Feeds hand-built frame bytes to take_payload and checks that bad ones leave no session and no
 * Bluetooth count, while a good one acts on its Media command and stores the link and arrival
 * time.
 */
#include <gtest/gtest.h>

#include "engine/engine_fixture.h"

namespace korvel::testing {
namespace {

// The frame's bytes: header, then one event element carrying a Media command.
std::vector<uint8_t> media_frame(uint32_t id, uint16_t seq, uint8_t first = 0x80) {
  std::vector<uint8_t> bytes{first, uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24),
                             uint8_t(seq), uint8_t(seq >> 8)};
  const std::vector<uint8_t> payload = args(kMedia, 7, 0);
  bytes.push_back(4);
  // The length counts every byte after it: two seq bytes, sixteen zero bytes and the payload, so 2
  // + 16 + 5 = 23 for a Media args payload.
  bytes.push_back(uint8_t(18 + payload.size()));
  bytes.push_back(uint8_t(seq));
  bytes.push_back(uint8_t(seq >> 8));
  bytes.insert(bytes.end(), 16, 0);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

TEST_F(EngineTest, TakePayloadHandsFramesInAsBluetooth) {
  const std::vector<uint8_t> link{0xAA, 0xBB};
  engine.take_payload(media_frame(0, 1), link, 1.0);                // session 0: dropped
  engine.take_payload(media_frame(3, 1, 0x7F), link, 1.0);          // not a frame
  auto truncated = media_frame(3, 1);
  // Dropping the last byte leaves the element one byte shorter than its length byte claims.
  truncated.pop_back();
  engine.take_payload(truncated, link, 1.0);
  EXPECT_TRUE(engine.sessions.empty());
  EXPECT_EQ(engine.frames_bluetooth, 0u);

  engine.take_payload(media_frame(3, 1), link, 2.0);
  EXPECT_EQ(sink.take(), (Calls{"media 7"}));
  EXPECT_EQ(engine.frames_bluetooth, 1u);
  EXPECT_EQ(engine.sessions.at(3).link, link);
  EXPECT_EQ(engine.sessions.at(3).last_seen, 2.0);
  EXPECT_EQ(log.lines().front(), "session 00000003: new, over Bluetooth");
}

}  // namespace
}  // namespace korvel::testing
