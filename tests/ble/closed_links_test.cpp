/*
 * Tests sessions_with_closed_links, which takes sessions keyed by id and the links still open. It
 * returns the ids of sessions whose link is not among the open ones, in ascending id order.
 * Sessions without a link are never returned.
 */
#include <gtest/gtest.h>

#include "ble/link_sessions.h"

namespace korvel {
namespace {

LinkId link(std::string_view id) { return LinkId(id.begin(), id.end()); }

// Builds a session table; a row with no link stands for a session that arrived over Wi-Fi.
std::map<uint32_t, Session> table(std::initializer_list<std::pair<uint32_t, std::optional<std::string_view>>> rows) {
  std::map<uint32_t, Session> sessions;
  for (const auto& [id, l] : rows) {
    Session s;
    s.id = id;
    if (l) s.link = link(*l);
    sessions.emplace(id, s);
  }
  return sessions;
}

constexpr std::string_view kPhoneA = "BluetoothLE#BluetoothLE00:11:22:33:44:55-aa:bb:cc:dd:ee:01";
constexpr std::string_view kPhoneB = "BluetoothLE#BluetoothLE00:11:22:33:44:55-aa:bb:cc:dd:ee:02";

TEST(ClosedLinks, OnePhoneOfTwoLeaves) {
  // Ids are given out of order so the result shows the map's ascending order: 0x05 comes before
  // 0x10.
  const auto sessions = table({{0x30, kPhoneA}, {0x10, kPhoneB}, {0x20, std::nullopt}, {0x05, kPhoneB}});
  // Phone B unsubscribed: only its sessions end, in table order; the Wi-Fi one stays.
  EXPECT_EQ(sessions_with_closed_links(sessions, {link(kPhoneA)}), (std::vector<uint32_t>{0x05, 0x10}));
}

TEST(ClosedLinks, LastSubscriberLeavingEndsEverySessionWithALink) {
  const auto sessions = table({{3, kPhoneA}, {1, kPhoneB}, {2, std::nullopt}});
  EXPECT_EQ(sessions_with_closed_links(sessions, {}), (std::vector<uint32_t>{1, 3}));
}

TEST(ClosedLinks, LinksCompareByteForByte) {
  // A remote that wrote without subscribing is found missing by the next change.
  const auto sessions = table({{1, kPhoneA}, {2, "bluetoothle#x"}, {3, "BluetoothLE#x"}});
  // The match is case-sensitive: "bluetoothle#x" differs from the open link only in case, yet it
  // ends.
  EXPECT_EQ(sessions_with_closed_links(sessions, {link(kPhoneA), link("BluetoothLE#x")}),
            (std::vector<uint32_t>{2}));
  // A table with no linked sessions gives nothing, even when no link is open.
  EXPECT_TRUE(sessions_with_closed_links(table({{7, std::nullopt}}), {}).empty());
}

}  // namespace
}  // namespace korvel
