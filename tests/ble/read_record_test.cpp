/*
 * Tests the layout of the record a phone reads over GATT. It starts with two fixed bytes and a
 * flags byte. Bytes 3 and 4 hold the port, low byte first, bytes 5 to 36 the key, byte 37 the
 * address count, then four bytes per IPv4 address and finally the name. With a port of zero no
 * addresses are written. At most 8 addresses and 40 name bytes fit, and the name is cut only
 * between whole UTF-8 characters. read_value returns the part of the record a read at a given
 * offset sees.
 */
#include "ble/read_record.h"

#include <gtest/gtest.h>

#include <string>

namespace korvel {
namespace {

// Fills the key with the rising bytes 0xA0, 0xA1 and so on, so a key copied one byte off would not
// match.
ReadRecordInputs inputs_with_port(uint16_t port) {
  ReadRecordInputs in;
  for (size_t i = 0; i < in.key.size(); ++i) in.key[i] = static_cast<uint8_t>(0xA0 + i);
  in.port = port;
  return in;
}

// 38 bytes before the addresses, plus 2 addresses of 4 bytes, plus the 4 name bytes "DESK", give
// 50.
TEST(ReadRecord, TwoAddressesAndDeskMakeFiftyBytes) {
  ReadRecordInputs in = inputs_with_port(47816);
  in.gamepad_ready = true;
  const Ipv4Address addresses[] = {{192, 168, 1, 5}, {10, 0, 0, 7}};
  const std::vector<uint8_t> record = build_read_record(in, addresses, "DESK");

  ASSERT_EQ(record.size(), 50u);
  EXPECT_EQ(record[0], 0x02);
  EXPECT_EQ(record[1], 0x02);
  EXPECT_EQ(record[2], 0x03);  // gamepad ready, bit 1 always set, no pointer
  // 47816 is 0xBAC8, so byte 3 is 0xC8 and byte 4 is 0xBA.
  EXPECT_EQ(record[3], 47816 & 0xFF);
  EXPECT_EQ(record[4], 47816 >> 8);
  EXPECT_TRUE(std::equal(in.key.begin(), in.key.end(), record.begin() + 5));
  EXPECT_EQ(record[37], 2);
  EXPECT_EQ(std::vector<uint8_t>(record.begin() + 38, record.begin() + 46),
            (std::vector<uint8_t>{192, 168, 1, 5, 10, 0, 0, 7}));
  EXPECT_EQ(std::string(record.begin() + 46, record.end()), "DESK");
}

// Bit 1 is always set, bit 0 means the gamepad is ready and bit 2 the pointer: 0x02, 0x03, 0x06,
// 0x07.
TEST(ReadRecord, FlagBits) {
  struct Case {
    bool gamepad, pointer;
    uint8_t flags;
  };
  for (const Case c : {Case{false, false, 0x02}, Case{true, false, 0x03}, Case{false, true, 0x06},
                       Case{true, true, 0x07}}) {
    ReadRecordInputs in = inputs_with_port(1);
    in.gamepad_ready = c.gamepad;
    in.pointer_ready = c.pointer;
    // Empty addresses and an empty name still give a record whose flags byte can be read.
    EXPECT_EQ(build_read_record(in, {}, "")[2], c.flags) << c.gamepad << c.pointer;
  }
}

// The address given is left out because the port is 0, so the count is 0 and the size is 38 + 4 =
// 42.
TEST(ReadRecord, PortZeroCarriesKeyAndNameButNoAddresses) {
  const ReadRecordInputs in = inputs_with_port(0);
  const Ipv4Address addresses[] = {{192, 168, 1, 5}};
  const std::vector<uint8_t> record = build_read_record(in, addresses, "DESK");
  ASSERT_EQ(record.size(), 42u);
  EXPECT_EQ(record[3], 0);
  EXPECT_EQ(record[4], 0);
  EXPECT_TRUE(std::equal(in.key.begin(), in.key.end(), record.begin() + 5));
  EXPECT_EQ(record[37], 0);
  EXPECT_EQ(std::string(record.begin() + 38, record.end()), "DESK");
}

// Of the ten addresses only the first eight are kept. The last byte of the eighth lies at 38 + 4·7
// + 3 = 69, and the name fills bytes 70 to 109. 38 + 32 + 40 gives the largest size, 110.
TEST(ReadRecord, AtMostEightAddressesAndFortyNameBytes) {
  std::vector<Ipv4Address> addresses;
  for (uint8_t i = 1; i <= 10; ++i) addresses.push_back({10, 0, 0, i});
  const std::string name(50, 'A');
  const std::vector<uint8_t> record = build_read_record(inputs_with_port(5000), addresses, name);
  ASSERT_EQ(record.size(), 110u);  // the longest record there is
  EXPECT_EQ(record[37], 8);
  EXPECT_EQ(record[38 + 4 * 7 + 3], 8);  // the eighth address is the last one kept
  EXPECT_EQ(std::string(record.begin() + 70, record.end()), std::string(40, 'A'));
}

TEST(ReadRecord, NameIsCutBeforeACharacterThatWouldNotFit) {
  // 39 ASCII letters, then "é" (2 bytes): its second byte would be byte 41.
  const std::string name = std::string(39, 'x') + "\xC3\xA9" + "z";
  // The two-byte character would take bytes 40 and 41, past the limit, so it is dropped.
  EXPECT_EQ(cut_at_character(name, 40), std::string(39, 'x'));
  // A 3-byte character starting at byte 39 is dropped whole, too.
  const std::string euro = std::string(38, 'x') + "\xE2\x82\xAC";
  EXPECT_EQ(cut_at_character(euro, 40), std::string(38, 'x'));
  // One that ends exactly at byte 40 stays.
  const std::string fits = std::string(38, 'x') + "\xC3\xA9" + "z";
  EXPECT_EQ(cut_at_character(fits, 40), std::string(38, 'x') + "\xC3\xA9");
  EXPECT_EQ(cut_at_character("DESK", 40), "DESK");

  const std::vector<uint8_t> record = build_read_record(inputs_with_port(0), {}, name);
  // The whole name is cut at the same place, so the trailing "z" is lost too: 38 fixed bytes plus
  // 39 name bytes, with port 0 and no addresses.
  EXPECT_EQ(record.size(), 38u + 39u);
}

TEST(ReadRecord, ValueAtOffset) {
  const Ipv4Address addresses[] = {{192, 168, 1, 5}, {10, 0, 0, 7}};
  const std::vector<uint8_t> record = build_read_record(inputs_with_port(47816), addresses, "DESK");
  ASSERT_EQ(record.size(), 50u);
  // Offset 0 returns the whole record.
  EXPECT_EQ(read_value(record, 0).size(), 50u);
  const auto tail = read_value(record, 46);
  EXPECT_EQ(std::string(tail.begin(), tail.end()), "DESK");
  EXPECT_EQ(read_value(record, 49).size(), 1u);
  // An offset at or past the end, up to UINT32_MAX, returns nothing rather than failing.
  EXPECT_TRUE(read_value(record, 50).empty());
  EXPECT_TRUE(read_value(record, 60).empty());
  EXPECT_TRUE(read_value(record, UINT32_MAX).empty());
}

}  // namespace
}  // namespace korvel
