// The ids of the parameterized interfaces, recomputed from their type
// signatures: UUID version 5 (SHA-1) in the Windows Runtime's namespace.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "ble/win/gatt_abi.h"

namespace korvel {
namespace {

// Computes SHA-1 over a message held whole in memory. A copy is padded with 0x80, then zeros up to
// 56 mod 64, then the bit length. Each 64-byte block then runs through 80 rounds. Example: 3 input
// bytes pad to one 64-byte block, while 56 bytes need two, because 56 plus the 0x80 byte already
// passes 56.
std::array<uint8_t, 20> sha1(const std::vector<uint8_t>& input) {
  // SHA-1's fixed initial state words; each block's result is added into these.
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::vector<uint8_t> m = input;
  // The length is taken from the input before padding and counted in bits, so the padded copy
  // never changes it.
  const uint64_t bits = static_cast<uint64_t>(input.size()) * 8;
  m.push_back(0x80);
  while (m.size() % 64 != 56) m.push_back(0);
  // Appends the bit length most significant byte first: i = 7 shifts by 56.
  for (int i = 7; i >= 0; --i) m.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  // Only called with n of 1, 5 or 30, so neither shift reaches 32.
  auto rotl = [](uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
  for (size_t block = 0; block < m.size(); block += 64) {
    uint32_t w[80];
    // Reads the block as 16 big-endian words.
    for (int t = 0; t < 16; ++t) {
      w[t] = uint32_t(m[block + 4 * t]) << 24 | uint32_t(m[block + 4 * t + 1]) << 16 |
             uint32_t(m[block + 4 * t + 2]) << 8 | uint32_t(m[block + 4 * t + 3]);
    }
    // Extends the 16 words to the 80-word schedule, one word per round.
    for (int t = 16; t < 80; ++t) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t) {
      uint32_t f, k;
      // Four stages of 20 rounds, each with its own mixing function and constant; stages 2 and 4
      // share the plain XOR.
      if (t < 20) {
        f = (b & c) | (~b & d), k = 0x5A827999;
      } else if (t < 40) {
        f = b ^ c ^ d, k = 0x6ED9EBA1;
      } else if (t < 60) {
        f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d, k = 0xCA62C1D6;
      }
      const uint32_t next = rotl(a, 5) + f + e + k + w[t];
      // Shifts the five working words along, rotating b by 30 as it moves into c.
      e = d, d = c, c = rotl(b, 30), b = a, a = next;
    }
    // Adds the block's result into the running state, so each block chains from the one before.
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
  }
  std::array<uint8_t, 20> digest{};
  // Writes each state word big-endian: byte i comes from word i / 4, shifted by 24 when i % 4 is
  // 0, down to 0 when it is 3.
  for (int i = 0; i < 20; ++i) digest[i] = static_cast<uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  return digest;
}

// Lower-case hex, two digits per byte; n of zero gives an empty string.
std::string hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[3];
  // Three chars hold two digits and the terminator.
  for (size_t i = 0; i < n; ++i) std::snprintf(b, sizeof b, "%02x", p[i]), s += b;
  return s;
}

// Formats a GUID as lower-case 8-4-4-4-12 text without braces. The first two Data4 bytes form the
// fourth group and the last six the fifth. The 36 characters plus the terminator fit in 40.
std::string guid_text(const GUID& g) {
  char b[40];
  std::snprintf(b, sizeof b, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", static_cast<unsigned long>(g.Data1),
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
  return b;
}

// The id of the parameterized type with this signature.
std::string signature_id(std::string_view signature) {
  // Namespace 11f47ad5-7b73-42c0-abae-878b1e16adee, in network byte order.
  std::vector<uint8_t> data = {0x11, 0xf4, 0x7a, 0xd5, 0x7b, 0x73, 0x42, 0xc0,
                               0xab, 0xae, 0x87, 0x8b, 0x1e, 0x16, 0xad, 0xee};
  // Hashes the namespace bytes followed directly by the signature's characters, with no separator
  // or terminator.
  data.insert(data.end(), signature.begin(), signature.end());
  std::array<uint8_t, 20> d = sha1(data);
  // Puts 5 in the high nibble of byte 6, keeping the low nibble: 0xab becomes 0x5b.
  d[6] = static_cast<uint8_t>((d[6] & 0x0f) | 0x50);
  // Forces the top two bits of byte 8 to binary 10: 0xff becomes 0xbf, 0x12 becomes 0x92.
  d[8] = static_cast<uint8_t>((d[8] & 0x3f) | 0x80);
  // Only the first 16 of the 20 digest bytes are used: 32 hex digits, split 8-4-4-4-12 on the next
  // line to match guid_text.
  const std::string h = hex(d.data(), 16);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

// Builds a class signature as rc(full class name;{default interface id}), with the name placed in
// the GenericAttributeProfile namespace.
std::string runtime_class(std::string_view name, const GUID& default_interface) {
  return "rc(Windows.Devices.Bluetooth.GenericAttributeProfile." + std::string(name) + ";{" +
         guid_text(default_interface) + "})";
}
// Each pinterface helper puts a fixed id in braces, then its argument signatures separated by ';'.
// The helpers nest, so a signature can hold another.
std::string async_operation(const std::string& t) {
  return "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};" + t + ")";
}
std::string completed_handler(const std::string& t) {
  return "pinterface({fcdcf02c-e5d8-4478-915a-4d90b74b83a5};" + t + ")";
}
// Sender comes before args; swapping them would give a different id.
std::string typed_event_handler(const std::string& sender, const std::string& args) {
  return "pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};" + sender + ";" + args + ")";
}
std::string iterable(const std::string& t) { return "pinterface({faa585ea-6214-4217-afda-7f46de5869b3};" + t + ")"; }
std::string iterator(const std::string& t) { return "pinterface({6a79e863-4300-459a-9966-cbb660963ee1};" + t + ")"; }

// Empty, one-block and two-block inputs; the 56-byte string forces the length into a second block.
TEST(InterfaceIds, Sha1KnownAnswers) {
  EXPECT_EQ(hex(sha1({}).data(), 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(hex(sha1({'a', 'b', 'c'}).data(), 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
  const std::string two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(hex(sha1(std::vector<uint8_t>(two_blocks.begin(), two_blocks.end())).data(), 20),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
}

// Checks signature_id itself against two known ids before the next test trusts it to judge the
// declared ones.
TEST(InterfaceIds, RuleGivesPublishedIdsOfFoundationTypes) {
  // IAsyncOperation<Boolean> and IIterable<String>, as the toolchain's own headers and the SDK publish them.
  EXPECT_EQ(signature_id(async_operation("b1")), "cdb5efb3-5788-509d-9be1-71ccb8a3362a");
  EXPECT_EQ(signature_id(iterable("string")), "e2fcc7c1-3bfc-5a0b-b2b0-72e769d1cb7e");
}

// Each class signature embeds the default interface GUID declared in gatt_abi.h. A wrong interface
// id therefore also breaks the matching parameterized ids.
TEST(InterfaceIds, DeclaredParameterizedIdsMatchTheirSignatures) {
  using namespace abi;
  const std::string provider_result =
      runtime_class("GattServiceProviderResult", Iid<IGattServiceProviderResult>::value);
  const std::string characteristic_result =
      runtime_class("GattLocalCharacteristicResult", Iid<IGattLocalCharacteristicResult>::value);
  const std::string write_request = runtime_class("GattWriteRequest", Iid<IGattWriteRequest>::value);
  const std::string read_request = runtime_class("GattReadRequest", Iid<IGattReadRequest>::value);
  const std::string characteristic = runtime_class("GattLocalCharacteristic", Iid<IGattLocalCharacteristic>::value);
  const std::string write_args =
      runtime_class("GattWriteRequestedEventArgs", Iid<IGattWriteRequestedEventArgs>::value);
  const std::string read_args = runtime_class("GattReadRequestedEventArgs", Iid<IGattReadRequestedEventArgs>::value);
  const std::string client = runtime_class("GattSubscribedClient", Iid<IGattSubscribedClient>::value);

  // name only labels a failing comparison.
  struct Case {
    const char* name;
    std::string signature;
    GUID declared;
  };
  const Case cases[] = {
      {"IAsyncOperation<GattServiceProviderResult>", async_operation(provider_result),
       Iid<AsyncOperation<IGattServiceProviderResult>>::value},
      {"AsyncOperationCompletedHandler<GattServiceProviderResult>", completed_handler(provider_result),
       Iid<AsyncOperationCompletedHandler<IGattServiceProviderResult>>::value},
      {"IAsyncOperation<GattLocalCharacteristicResult>", async_operation(characteristic_result),
       Iid<AsyncOperation<IGattLocalCharacteristicResult>>::value},
      {"AsyncOperationCompletedHandler<GattLocalCharacteristicResult>", completed_handler(characteristic_result),
       Iid<AsyncOperationCompletedHandler<IGattLocalCharacteristicResult>>::value},
      {"IAsyncOperation<GattWriteRequest>", async_operation(write_request),
       Iid<AsyncOperation<IGattWriteRequest>>::value},
      {"AsyncOperationCompletedHandler<GattWriteRequest>", completed_handler(write_request),
       Iid<AsyncOperationCompletedHandler<IGattWriteRequest>>::value},
      {"IAsyncOperation<GattReadRequest>", async_operation(read_request), Iid<AsyncOperation<IGattReadRequest>>::value},
      {"AsyncOperationCompletedHandler<GattReadRequest>", completed_handler(read_request),
       Iid<AsyncOperationCompletedHandler<IGattReadRequest>>::value},
      {"TypedEventHandler<GattLocalCharacteristic, GattWriteRequestedEventArgs>",
       typed_event_handler(characteristic, write_args), Iid<WriteRequestedHandler>::value},
      {"TypedEventHandler<GattLocalCharacteristic, GattReadRequestedEventArgs>",
       typed_event_handler(characteristic, read_args), Iid<ReadRequestedHandler>::value},
      {"TypedEventHandler<GattLocalCharacteristic, Object>",
       typed_event_handler(characteristic, "cinterface(IInspectable)"), Iid<SubscribedClientsChangedHandler>::value},
      {"IIterable<GattSubscribedClient>", iterable(client), Iid<Iterable<IGattSubscribedClient>>::value},
      {"IIterator<GattSubscribedClient>", iterator(client), Iid<Iterator<IGattSubscribedClient>>::value},
  };
  // Compared as text: both sides are lower-case 8-4-4-4-12 without braces.
  for (const Case& c : cases) EXPECT_EQ(guid_text(c.declared), signature_id(c.signature)) << c.name;
}

}  // namespace
}  // namespace korvel
