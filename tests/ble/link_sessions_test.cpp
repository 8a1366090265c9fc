/*
 * Tests take_bluetooth_write and end_closed_links on a locked engine. Each write tags its new
 * session with the link it came on, and a payload given without a link leaves the link unset.
 * Ending closed links removes the linked sessions whose link is missing from the open list and
 * logs each one.
 */
#include "ble/link_sessions.h"

#include <gtest/gtest.h>

#include <string>

#include "base/log.h"
#include "output/print_sink.h"

namespace korvel {
namespace {

std::vector<uint8_t> header_frame(uint32_t session) {
  // A minimal frame: the 0x80 byte, the session id least significant byte first, then 1 and 0.
  return {0x80, uint8_t(session), uint8_t(session >> 8), uint8_t(session >> 16), uint8_t(session >> 24), 1, 0};
}

LinkId link(std::string_view id) { return LinkId(id.begin(), id.end()); }

TEST(LinkSessions, WritesCarryTheirLinkAndClosedLinksEndTheirSessions) {
  LogCapture log;
  LockedEngine engine(std::make_unique<PrintSink>(16.0 / 9.0), SessionKey{}, 1.0);
  // Set three seconds back so the check below can tell a time measured from start (about 3.0) from
  // one near zero.
  const auto start = std::chrono::steady_clock::now() - std::chrono::seconds(3);
  take_bluetooth_write(engine, header_frame(0xA1), link("phone-a"), start);
  take_bluetooth_write(engine, header_frame(0xB1), link("phone-b"), start);
  {
    std::lock_guard guard(engine.lock);
    engine.engine.take_payload(header_frame(0xC1), std::nullopt, 3.0);  // Wi-Fi only
    ASSERT_EQ(engine.engine.sessions.size(), 3u);
    EXPECT_EQ(engine.engine.sessions.at(0xA1).link, link("phone-a"));
    EXPECT_GE(engine.engine.sessions.at(0xA1).last_seen, 3.0);  // timed from the start
  }

  // Cleared so the search below sees only lines written by end_closed_links.
  log.clear();
  end_closed_links(engine, {link("phone-a")});
  std::lock_guard guard(engine.lock);
  // Only phone-b is missing from the open links, so 0xB1 goes; 0xA1 and the unlinked 0xC1 stay.
  EXPECT_EQ(engine.engine.sessions.count(0xB1), 0u);
  EXPECT_EQ(engine.engine.sessions.size(), 2u);
  bool logged = false;
  for (const std::string& line : log.lines()) logged |= line.find("000000b1") != std::string::npos &&
                                                       line.find("Bluetooth link closed") != std::string::npos;
  EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace korvel
