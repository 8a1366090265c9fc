/*
 * Checks the datagram layer against a helper that seals datagrams as the remote does. The helper
 * writes an 8-byte header (little-endian session id, then little-endian counter), then the
 * ciphertext, then a 16-byte tag. The header is the associated data, and the nonce is built from
 * the id, a direction byte and the counter. open_datagram, the in-place batch open_datagrams and
 * seal_reply are each run against this layout. Opened plaintext is then handed to parse_frame, so
 * the tests also show what the layer passes on to frame parsing.
 */
#include "proto/datagram.h"

#include <gtest/gtest.h>

#include "proto/aead.h"
#include "proto/frame.h"
#include "proto/hex.h"

namespace korvel {
namespace {

using test::hex;
using Bytes = std::vector<uint8_t>;

SessionKey make_key() {
  SessionKey key;
  // A fixed key with distinct bytes (0x80, 0x81, ...), so every run seals the same bytes.
  for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(0x80 + i);
  return key;
}

// Seals a remote's datagram the way the remote does (direction byte 0x00 unless told).
Bytes seal_datagram(const SessionKey& key, uint32_t session_id, uint32_t counter, const Bytes& frame,
                    uint8_t direction = 0x00) {
  // 8 header bytes, the frame, then 16 tag bytes; an empty frame gives the 24-byte minimum checked
  // below.
  Bytes d(8 + frame.size() + 16);
  for (int i = 0; i < 4; ++i) {
    // Little-endian: session id 0x12345678 becomes 78 56 34 12, the layout ReplyLayout expects
    // too.
    d[i] = uint8_t(session_id >> (8 * i));
    d[4 + i] = uint8_t(counter >> (8 * i));
  }
  // Nonce layout: the 4 id bytes, the direction byte, three zero bytes, then the 4 counter bytes.
  // Replies use direction 0x01 here.
  const uint8_t nonce[12] = {d[0], d[1], d[2], d[3], direction, 0, 0, 0, d[4], d[5], d[6], d[7]};
  // The header is authenticated but not encrypted; the ciphertext lands right after it and the tag
  // fills the last 16 bytes.
  aead_seal(key, nonce, std::span(d).first(8), frame, std::span(d).subspan(8, frame.size()),
            std::span<uint8_t, 16>(d.data() + d.size() - 16, 16));
  return d;
}

// Opens into a buffer of its own; the plaintext as a copy.
std::optional<Bytes> open(const SessionKey& key, std::span<const uint8_t> datagram) {
  // kMaxDatagram bytes leaves room for the plaintext of any datagram the tests build.
  Bytes out(kMaxDatagram);
  const auto opened = open_datagram(key, datagram, out);
  if (!opened) return std::nullopt;
  // Copied into a fresh vector, so the caller's result does not depend on the local buffer out.
  return Bytes(opened->begin(), opened->end());
}

TEST(Datagram, OpensWhatTheRemoteSeals) {
  const SessionKey key = make_key();
  // Flags 0x81, session id 0x12345678, seq 1, then an air element (type 02, L = 6) holding 1, 2,
  // 3.
  const Bytes frame = hex("81 78563412 0100 0206 010002000300");
  const Bytes d = seal_datagram(key, 0x12345678, 7, frame);
  const auto opened = open(key, d);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, frame);
  const auto parsed = parse_frame(*opened);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->session_id, 0x12345678u);
  EXPECT_EQ(parsed->air, (AirSample{1, 2, 3}));
}

TEST(Datagram, EmptyPlaintextOpensButIsNoFrame) {
  const SessionKey key = make_key();
  // Sealing nothing still yields header plus tag, which authenticates as an empty plaintext.
  const Bytes d = seal_datagram(key, 1, 0, {});
  ASSERT_EQ(d.size(), 24u);
  const auto opened = open(key, d);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->empty());
  EXPECT_FALSE(parse_frame(*opened));
}

TEST(Datagram, RejectsShortForgedAndMisdirected) {
  const SessionKey key = make_key();
  const Bytes frame = hex("80 01000000 0100");
  const Bytes d = seal_datagram(key, 1, 5, frame);
  // Every prefix from 0 to 23 bytes is shorter than header plus tag and must fail; this datagram
  // is 31 bytes, so no real prefix is cut to fewer.
  for (size_t n = 0; n < 24; ++n) EXPECT_FALSE(open(key, std::span(d).first(std::min(n, d.size())))) << n;
  // Flips each of the 248 bits one at a time; none of them may still open.
  for (size_t bit = 0; bit < d.size() * 8; ++bit) {
    Bytes changed = d;
    changed[bit / 8] ^= uint8_t(1 << (bit % 8));
    EXPECT_FALSE(open(key, changed)) << "bit " << bit;  // header, ciphertext and tag
  }
  // The same bytes sealed with direction 0x01 fail, because open accepts only direction 0x00.
  EXPECT_FALSE(open(key, seal_datagram(key, 1, 5, frame, 0x01)));
  SessionKey other = key;
  other[0] ^= 1;
  EXPECT_FALSE(open(other, d));
  Bytes longer = d;
  longer.push_back(0);
  // One appended byte moves where the tag is read from, so the datagram no longer authenticates.
  EXPECT_FALSE(open(key, longer));
}

// A batch opens in place what opens alone, and nothing else: genuine datagrams of
// every size among forged, short, misdirected and foreign ones, in batches of one,
// of a few, and larger than one group of one-time keys.
TEST(Datagram, BatchOpensInPlaceExactlyTheGenuineOnes) {
  const SessionKey key = make_key();
  SessionKey other = key;
  other[31] ^= 0x80;
  std::vector<Bytes> datagrams;
  std::vector<std::optional<Bytes>> expected;
  for (uint32_t i = 0; i < 70; ++i) {
    // Frame lengths stay below kMaxDatagram - 23, so each datagram fits kMaxDatagram; e.g. i = 2
    // gives 58 bytes of value 2.
    const Bytes frame(i * 29 % (kMaxDatagram - 23), uint8_t(i));
    Bytes d = seal_datagram(key, 1 + i, i, frame);
    // i % 7 picks the damage: 1 a tag bit, 2 a header bit, 3 the reply direction, 4 another key, 5
    // truncation; 0 and 6 stay genuine.
    switch (i % 7) {
      // i % 16 varies which tag byte is hit; e.g. i = 8 flips the ninth byte from the end.
      case 1: d[d.size() - 1 - i % 16] ^= 1; break;             // tag
      // i % 8 covers both session id and counter bytes; e.g. i = 9 flips byte 1.
      case 2: d[i % 8] ^= 0x40; break;                           // header
      case 3: d = seal_datagram(key, 1 + i, i, frame, 0x01); break;
      case 4: d = seal_datagram(other, 1 + i, i, frame); break;
      // i % 24 is always under 24, so these are too short to hold header and tag.
      case 5: d.resize(i % 24); break;                           // short
      default: break;
    }
    const bool genuine = i % 7 == 0 || i % 7 == 6;
    expected.push_back(genuine ? std::optional<Bytes>(frame) : std::nullopt);
    datagrams.push_back(std::move(d));
  }
  // Leftovers that do not fill a whole batch are skipped; with 33, datagrams 66 to 69 go untested
  // at that size.
  for (size_t batch_size : {1, 3, 8, 33, 70}) {
    for (size_t start = 0; start + batch_size <= datagrams.size(); start += batch_size) {
      // Each batch gets fresh copies, because opening in place overwrites the ciphertext.
      std::vector<Bytes> copies(datagrams.begin() + start, datagrams.begin() + start + batch_size);
      std::vector<DatagramInPlace> batch;
      for (Bytes& c : copies) batch.push_back({c, std::nullopt});
      open_datagrams(key, batch);
      for (size_t j = 0; j < batch_size; ++j) {
        const size_t i = start + j;
        if (!expected[i]) {
          EXPECT_FALSE(batch[j].plaintext) << "datagram " << i << " in batches of " << batch_size;
          // A rejected datagram must be byte for byte what came in: nothing may be written before
          // the tag checks.
          EXPECT_EQ(copies[j], datagrams[i]) << "a dropped datagram is left as it came";
          continue;
        }
        ASSERT_TRUE(batch[j].plaintext) << "datagram " << i << " in batches of " << batch_size;
        // The plaintext is a view of the copy itself, starting just after the 8-byte header.
        EXPECT_EQ(batch[j].plaintext->data(), copies[j].data() + 8);
        EXPECT_EQ(Bytes(batch[j].plaintext->begin(), batch[j].plaintext->end()), *expected[i]);
        // Opening in place leaves the header bytes unchanged.
        EXPECT_TRUE(std::equal(copies[j].begin(), copies[j].begin() + 8, datagrams[i].begin()));
      }
    }
  }
}

TEST(Datagram, ReplyLayout) {
  const SessionKey key = make_key();
  // 31 bytes: an 8-byte header, a 7-byte plaintext and a 16-byte tag.
  const auto reply = seal_reply(key, 0x12345678, 1, 0xBEEF, 0xA1B2C3D4);
  static_assert(std::tuple_size_v<decltype(reply)> == 31);
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 8), hex("78563412 01000000"));

  // The remote opens it with direction 0x01.
  const uint8_t nonce[12] = {0x78, 0x56, 0x34, 0x12, 0x01, 0, 0, 0, 0x01, 0, 0, 0};
  Bytes plaintext(7);
  ASSERT_TRUE(aead_open(key, nonce, std::span(reply).first(8), std::span(reply).subspan(8, 7),
                        std::span(reply).last<16>(), plaintext));
  // 0x81, then 0xBEEF and 0xA1B2C3D4, each little-endian.
  EXPECT_EQ(plaintext, hex("81 EFBE D4C3B2A1"));
  // Our own open refuses it: the direction differs.
  EXPECT_FALSE(open(key, reply));
}

TEST(Datagram, RepliesDifferByCounter) {
  const SessionKey key = make_key();
  // Only the counter differs here, and the outputs differ; equal inputs give equal bytes, so
  // sealing uses no randomness.
  EXPECT_NE(seal_reply(key, 1, 1, 0, 0), seal_reply(key, 1, 2, 0, 0));
  EXPECT_EQ(seal_reply(key, 1, 1, 0, 0), seal_reply(key, 1, 1, 0, 0));
}

}  // namespace
}  // namespace korvel
