/*
 * Checks which IPv4 addresses count as usable, how the route's address and the resolver's list
 * merge into one ordered list without repeats, how that list prints, and which computer name wins
 * among a variable, a host name and a fallback.
 */
#include <gtest/gtest.h>

#include "net/computer_name.h"
#include "net/local_addresses.h"
#include "output/utf8.h"

namespace korvel {
namespace {

// A first octet of 0, any 127 address and 169.254 are refused, while 169.253 is accepted, so only
// 169.254 counts as link-local.
TEST(UsableAddress, RejectsZeroLoopbackAndLinkLocal) {
  EXPECT_FALSE(usable_address({0, 1, 2, 3}));
  EXPECT_FALSE(usable_address({127, 0, 0, 1}));
  EXPECT_FALSE(usable_address({127, 9, 9, 9}));
  EXPECT_FALSE(usable_address({169, 254, 10, 20}));
  EXPECT_TRUE(usable_address({169, 253, 1, 1}));
  EXPECT_TRUE(usable_address({192, 168, 1, 5}));
  EXPECT_TRUE(usable_address({10, 0, 0, 1}));
}

TEST(GatherAddresses, RouteFirstThenResolverOrderOnceEach) {
  const LocalAddresses got =
      gather_addresses(Ipv4Address{192, 168, 1, 5}, {{10, 0, 0, 2}, {192, 168, 1, 5}, {127, 0, 1, 1}, {10, 0, 0, 2}});
  EXPECT_EQ(got, (LocalAddresses{{192, 168, 1, 5}, {10, 0, 0, 2}}));
}

TEST(GatherAddresses, OnlyUnusableAddressesGiveNoNetwork) {
  const LocalAddresses got = gather_addresses(Ipv4Address{127, 0, 0, 1}, {{169, 254, 10, 20}});
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(address_text(got), "no network");
  // With no route address the resolver's order alone decides, and address_text joins the entries
  // with a comma and a space.
  EXPECT_EQ(address_text(gather_addresses(std::nullopt, {{10, 1, 2, 3}, {192, 168, 0, 9}})),
            "10.1.2.3, 192.168.0.9");
}

TEST(LocalAddresses, ThisMachineListsUsableAddressesOnce) {
  // Real interfaces differ from machine to machine, so only usability and the absence of repeats
  // are checked.
  const LocalAddresses got = local_addresses();
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_TRUE(usable_address(got[i]));
    for (size_t j = i + 1; j < got.size(); ++j) EXPECT_NE(got[i], got[j]);
  }
}

TEST(ComputerName, TrimmedVariableThenHostThenLastResort) {
  struct Case {
    std::optional<std::string> variable, host;
    std::string expected;
  };
  // A trimmed, non-empty, valid UTF-8 variable wins, then the trimmed host, then the fallback;
  // trimming also removes Unicode spaces.
  const Case cases[] = {
      {"  DESK-7  ", std::nullopt, "DESK-7"},
      {"\tDESK-7\n", "host", "DESK-7"},
      {"   ", std::nullopt, "Windows PC"},
      {std::nullopt, std::nullopt, "Windows PC"},
      {"", " host-1 ", "host-1"},
      {"\xff\xfe", std::nullopt, "Windows PC"},           // not valid UTF-8
      {"\xc2\xa0" "Büro\xe3\x80\x80", std::nullopt, "Büro"},  // no-break space, ideographic space
      {" ", " ", "Windows PC"},
  };
  for (const Case& c : cases) EXPECT_EQ(choose_computer_name(c.variable, c.host, "Windows PC"), c.expected);
}

TEST(ComputerName, TrimKeepsInnerSpaces) {
  EXPECT_EQ(trim_white_space("  my desk \r\n"), "my desk");
  EXPECT_EQ(trim_white_space(""), "");
  EXPECT_FALSE(valid_utf8("\xed\xa0\x80"));  // a surrogate code point
  EXPECT_TRUE(valid_utf8("→"));
}

}  // namespace
}  // namespace korvel
