// The fast forms against the plain ones, over random keys, nonces, counters
// and every length from 0 to 2048 (2100 for Poly1305), so that each block boundary is crossed.
#include <gtest/gtest.h>

#include <random>

#include "proto/aead.h"
#include "proto/chacha20.h"
#include "proto/kernels.h"
#include "proto/poly1305.h"
#include "proto/support/poly1305_reference.h"

namespace korvel {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes random_bytes(std::mt19937_64& random, size_t size) {
  Bytes b(size);
  for (auto& x : b) x = uint8_t(random());
  return b;
}

using ChaChaKernelEquality = test::EveryChaChaKernel;

TEST_P(ChaChaKernelEquality, MatchesThePortableKernel) {
  std::mt19937_64 random(17);
  for (size_t size = 0; size <= 2048; ++size) {
    const Bytes key = random_bytes(random, 32), nonce = random_bytes(random, 12);
    const Bytes in = random_bytes(random, size);
    // Counters near the top check that every lane wraps the 32-bit counter alike.
    const uint32_t counter = size % 7 == 0 ? uint32_t(-int(size % 5) - 1) : uint32_t(random());
    Bytes expected(size), out(size), stream_expected(size), stream_out(size);
    chacha20_xor(ChaChaKey(key.data(), 32), counter, ChaChaNonce(nonce.data(), 12), in, expected,
                 ChaChaKernel::Portable);
    chacha20_xor(ChaChaKey(key.data(), 32), counter, ChaChaNonce(nonce.data(), 12), in, out, GetParam());
    ASSERT_EQ(out, expected) << "size " << size << " counter " << counter;

    chacha20_stream(ChaChaKey(key.data(), 32), counter, ChaChaNonce(nonce.data(), 12), stream_expected,
                    ChaChaKernel::Portable);
    chacha20_stream(ChaChaKey(key.data(), 32), counter, ChaChaNonce(nonce.data(), 12), stream_out, GetParam());
    ASSERT_EQ(stream_out, stream_expected) << "size " << size;

    Bytes in_place = in;
    chacha20_xor(ChaChaKey(key.data(), 32), counter, ChaChaNonce(nonce.data(), 12), in_place, in_place, GetParam());
    ASSERT_EQ(in_place, expected) << "in place, size " << size;
  }
}

// Sealing and opening with one kernel agrees with the portable kernel, in place too.
TEST_P(ChaChaKernelEquality, AeadMatchesThePortableKernel) {
  std::mt19937_64 random(18);
  for (size_t size = 0; size <= 2048; size += 1 + size / 64) {
    const Bytes key = random_bytes(random, 32), nonce = random_bytes(random, 12);
    const Bytes ad = random_bytes(random, random() % 20), plaintext = random_bytes(random, size);
    Bytes expected(size), ciphertext(size);
    std::array<uint8_t, 16> expected_tag, tag;
    aead_seal(ChaChaKey(key.data(), 32), ChaChaNonce(nonce.data(), 12), ad, plaintext, expected, expected_tag,
              ChaChaKernel::Portable);
    aead_seal(ChaChaKey(key.data(), 32), ChaChaNonce(nonce.data(), 12), ad, plaintext, ciphertext, tag, GetParam());
    ASSERT_EQ(ciphertext, expected) << "size " << size;
    ASSERT_EQ(tag, expected_tag) << "size " << size;

    ASSERT_TRUE(aead_open(ChaChaKey(key.data(), 32), ChaChaNonce(nonce.data(), 12), ad, ciphertext, tag, ciphertext,
                          GetParam()));
    ASSERT_EQ(ciphertext, plaintext) << "size " << size;
  }
}

// Blocks under many nonces side by side equal the blocks made one at a time, for
// counts that fill whole groups of lanes, leave some empty, or span several groups.
TEST_P(ChaChaKernelEquality, BlockPerNonceMatchesOneBlockAtATime) {
  std::mt19937_64 random(19);
  for (size_t count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 70}) {
    const Bytes key = random_bytes(random, 32);
    const uint32_t counter = count % 2 ? 0 : uint32_t(random());
    std::vector<std::array<uint8_t, 12>> nonces(count);
    for (auto& n : nonces) {
      const Bytes b = random_bytes(random, 12);
      std::copy(b.begin(), b.end(), n.begin());
    }
    std::vector<std::array<uint8_t, 64>> blocks(count + 1);  // one more than asked: left alone
    blocks.back().fill(0xEE);
    chacha20_block_per_nonce(ChaChaKey(key.data(), 32), counter, nonces, std::span(blocks).first(count), GetParam());
    for (size_t i = 0; i < count; ++i) {
      std::array<uint8_t, 64> expected;
      chacha20_block(ChaChaKey(key.data(), 32), counter, nonces[i], expected);
      ASSERT_EQ(blocks[i], expected) << "count " << count << ", nonce " << i;
    }
    std::array<uint8_t, 64> untouched;
    untouched.fill(0xEE);
    ASSERT_EQ(blocks.back(), untouched) << "count " << count;
  }
}

INSTANTIATE_TEST_SUITE_P(ChaCha20, ChaChaKernelEquality, test::chacha_kernels(), test::kernel_name);

std::array<uint8_t, 16> tag_of(Poly1305Kernel kernel, const Bytes& key, std::span<const uint8_t> message) {
  std::array<uint8_t, 16> tag;
  poly1305(std::span<const uint8_t, 32>(key.data(), 32), message, tag, kernel);
  return tag;
}

std::array<uint8_t, 16> reference_tag(const Bytes& key, std::span<const uint8_t> message) {
  return test::reference_poly1305(std::span<const uint8_t, 32>(key.data(), 32), message);
}

using Poly1305Equality = test::EveryPoly1305Kernel;

TEST_P(Poly1305Equality, MatchesTheReferenceOnRandomKeysAndLengths) {
  std::mt19937_64 random(19);
  for (size_t size = 0; size <= 2100; ++size) {
    const Bytes key = random_bytes(random, 32), message = random_bytes(random, size);
    ASSERT_EQ(tag_of(GetParam(), key, message), reference_tag(key, message)) << "size " << size;
  }
}

// A message fed in random pieces, some empty, some shorter than a block,
// some long enough for the four-block loop, gives the tag of the whole.
TEST_P(Poly1305Equality, RandomPiecesMatchTheWholeMessage) {
  std::mt19937_64 random(21);
  for (int round = 0; round < 400; ++round) {
    const Bytes key = random_bytes(random, 32), message = random_bytes(random, random() % 2101);
    Poly1305 mac(std::span<const uint8_t, 32>(key.data(), 32), GetParam());
    for (size_t at = 0; at < message.size();) {
      const size_t limit = random() % 3 == 0 ? 17 : 700;
      const size_t piece = std::min<size_t>(random() % limit, message.size() - at);
      mac.update(std::span(message).subspan(at, piece));
      at += piece;
    }
    std::array<uint8_t, 16> tag;
    mac.finish(tag);
    ASSERT_EQ(tag, reference_tag(key, message)) << "round " << round << " size " << message.size();
  }
}

// Carries are where a limb-splitting form goes wrong: all-ones messages keep
// every limb at its largest, r at its clamped maximum makes the largest
// products, r = 0 and r = 1 leave the reduction at its edges, and with r = 1
// the blocks 2^128 - 5, 0, 0 (each with its 2^128) add up to p, so the
// accumulator passes through p and its neighbours.
TEST_P(Poly1305Equality, MatchesTheReferenceAtTheLimbEdges) {
  const Bytes ones(32, 0xff);
  Bytes r_zero(32, 0xff), r_one(32, 0), r_max(32, 0);
  std::fill(r_zero.begin(), r_zero.begin() + 16, 0);
  r_one[0] = 1;
  std::fill(r_max.begin(), r_max.begin() + 16, 0xff);  // clamping leaves the largest r
  const Bytes near_p = [] {
    Bytes b;
    while (b.size() < 2240) {
      b.push_back(0xfb);
      b.insert(b.end(), 15, 0xff);
      b.insert(b.end(), 32, 0x00);
    }
    return b;
  }();
  const Bytes zeros(2240, 0x00), all_ones(2240, 0xff);
  for (const Bytes& key : {ones, r_zero, r_one, r_max}) {
    for (const Bytes* fill : {&zeros, &all_ones, &near_p}) {
      for (size_t size : {0, 1, 15, 16, 17, 48, 63, 64, 65, 128, 192, 255, 256, 257, 1024, 2016, 2047, 2048, 2064, 2100, 2240}) {
        const auto message = std::span(*fill).first(size);
        ASSERT_EQ(tag_of(GetParam(), key, message), reference_tag(key, message))
            << "size " << size << " first byte " << int((*fill)[0]) << " key byte " << int(key[0]);
      }
    }
  }
}

TEST_P(Poly1305Equality, PaddedPiecesMatchZeroFilledMessage) {
  std::mt19937_64 random(20);
  for (size_t a = 0; a <= 300; a += 1 + a / 20) {
    const Bytes key = random_bytes(random, 32), first = random_bytes(random, a), second = random_bytes(random, 3 * a);
    Poly1305 mac(std::span<const uint8_t, 32>(key.data(), 32), GetParam());
    mac.update_padded(first);
    mac.update_padded(second);
    std::array<uint8_t, 16> tag;
    mac.finish(tag);

    Bytes joined = first;
    joined.resize((a + 15) / 16 * 16, 0);
    joined.insert(joined.end(), second.begin(), second.end());
    joined.resize(joined.size() + (16 - second.size() % 16) % 16, 0);
    ASSERT_EQ(tag, reference_tag(key, joined)) << a;
  }
}

// The AEAD's layout written out: first and second each padded to a multiple of 16 bytes, then last.
Bytes layout_written_out(const Bytes& first, const Bytes& second, const Bytes& last) {
  Bytes joined = first;
  joined.resize((first.size() + 15) / 16 * 16, 0);
  joined.insert(joined.end(), second.begin(), second.end());
  joined.resize(joined.size() + (16 - second.size() % 16) % 16, 0);
  joined.insert(joined.end(), last.begin(), last.end());
  return joined;
}

// The AEAD's layout taken at once, over every length of the second part with
// first parts of every size (the vector loop takes first parts of up to 16
// bytes and puts up to seven zero blocks in front), against the layout
// written out and given to the reference.
TEST_P(Poly1305Equality, LayoutTagMatchesTheLayoutWrittenOut) {
  std::mt19937_64 random(22);
  for (size_t size = 0; size <= 2100; ++size) {
    const Bytes key = random_bytes(random, 32), second = random_bytes(random, size);
    const Bytes first = random_bytes(random, size % 23), last = random_bytes(random, 16);
    std::array<uint8_t, 16> tag;
    Poly1305::layout_tag(std::span<const uint8_t, 32>(key.data(), 32), first, second,
                         std::span<const uint8_t, 16>(last.data(), 16), tag, GetParam());
    ASSERT_EQ(tag, reference_tag(key, layout_written_out(first, second, last)))
        << "size " << size << ", first part " << first.size();
  }
}

// Groups of 1 to 33 layouts of mixed lengths, each under its own key, so
// that lanes side by side start, switch between the pieces of their layouts
// and finish at different steps, and groups leave lanes empty. Some messages
// are all ones under the largest r, for the carries.
TEST_P(Poly1305Equality, LayoutTagsOfAGroupMatchTheReference) {
  std::mt19937_64 random(23);
  for (int round = 0; round < 150; ++round) {
    const size_t count = 1 + random() % 33;
    std::vector<Bytes> keys(count), firsts(count), seconds(count), lasts(count);
    std::vector<Poly1305::Layout> layouts(count);
    for (size_t i = 0; i < count; ++i) {
      const bool edge = random() % 8 == 0;
      const size_t size = random() % 2 ? random() % 2101 : random() % 100;
      keys[i] = edge ? Bytes(32, 0xff) : random_bytes(random, 32);
      firsts[i] = random_bytes(random, random() % 40);
      seconds[i] = edge ? Bytes(size, 0xff) : random_bytes(random, size);
      lasts[i] = random_bytes(random, 16);
      layouts[i].one_time_key = keys[i].data();
      layouts[i].first = firsts[i];
      layouts[i].second = seconds[i];
      std::copy(lasts[i].begin(), lasts[i].end(), layouts[i].last.begin());
    }
    Poly1305::layout_tags(layouts, GetParam());
    for (size_t i = 0; i < count; ++i) {
      ASSERT_EQ(layouts[i].tag, reference_tag(keys[i], layout_written_out(firsts[i], seconds[i], lasts[i])))
          << "round " << round << ", message " << i << " of " << count << ", sizes " << firsts[i].size() << " and "
          << seconds[i].size();
    }
  }
}

// A receive batch's groups opened together as each message alone: 1 to 33
// messages of mixed lengths, genuine ones mixed with forged ones and with
// ones whose output is too short.
TEST(AeadOpenEach, GroupsOpenAsEachMessageAlone) {
  std::mt19937_64 random(24);
  for (int round = 0; round < 100; ++round) {
    const Bytes key = random_bytes(random, 32);
    const ChaChaKey k(key.data(), 32);
    const size_t count = 1 + random() % 33;
    std::vector<Bytes> plaintexts(count), texts(count), ads(count), outs(count);
    std::vector<AeadOpening> batch(count);
    std::vector<bool> genuine(count);
    for (size_t i = 0; i < count; ++i) {
      AeadOpening& o = batch[i];
      const Bytes nonce = random_bytes(random, 12);
      std::copy(nonce.begin(), nonce.end(), o.nonce.begin());
      ads[i] = random_bytes(random, random() % 20);
      plaintexts[i] = random_bytes(random, random() % 2 ? random() % 2101 : random() % 100);
      texts[i] = plaintexts[i];
      ASSERT_TRUE(aead_seal(k, o.nonce, ads[i], texts[i], texts[i], o.tag));
      const int kind = int(random() % 8);  // 0 and 1: forged; 2: too short an output
      if (kind == 0) o.tag[random() % 16] ^= uint8_t(1 << (random() % 8));
      if (kind == 1 && !texts[i].empty()) texts[i][random() % texts[i].size()] ^= 1;
      if (kind == 1 && texts[i].empty()) o.tag[0] ^= 1;
      const bool short_output = kind == 2 && !texts[i].empty();
      outs[i].resize(texts[i].size() - (short_output ? 1 : 0));
      genuine[i] = kind > 1 && !short_output;
      o.associated_data = ads[i];
      o.ciphertext = texts[i];
      o.plaintext = outs[i];
    }
    aead_open_each(k, batch);
    for (size_t i = 0; i < count; ++i) {
      Bytes alone(outs[i].size());
      const bool opened_alone =
          aead_open(k, batch[i].nonce, ads[i], texts[i], batch[i].tag, alone);
      ASSERT_EQ(batch[i].opened, opened_alone) << "round " << round << ", message " << i << " of " << count;
      ASSERT_EQ(batch[i].opened, genuine[i]) << "round " << round << ", message " << i << " of " << count;
      if (genuine[i]) {
        ASSERT_EQ(outs[i], plaintexts[i]) << "round " << round << ", message " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Poly1305, Poly1305Equality, test::poly1305_kernels(), test::poly1305_kernel_name);

}  // namespace
}  // namespace korvel
