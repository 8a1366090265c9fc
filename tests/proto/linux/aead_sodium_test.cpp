// Differential test: this project's AEAD against libsodium's IETF ChaCha20-Poly1305.
#include <gtest/gtest.h>
#include <sodium.h>

#include <random>

#include "proto/aead.h"
#include "proto/datagram.h"
#include "proto/kernels.h"

namespace korvel {
namespace {

using Bytes = std::vector<uint8_t>;
using AeadAgainstLibsodium = test::EveryChaChaKernel;

// Fills every byte from the generator, keeping the low 8 bits of each draw.
void fill(std::mt19937_64& random, Bytes& b) {
  for (auto& x : b) x = uint8_t(random());
}

TEST_P(AeadAgainstLibsodium, RandomKeysNoncesDataAndLengths) {
  ASSERT_GE(sodium_init(), 0);
  // A fixed seed, so a failing round number reproduces the same keys and data.
  std::mt19937_64 random(20261213);
  for (int round = 0; round < 3000; ++round) {
    // The first 2049 rounds walk every plaintext length from 0 to 2048; later rounds pick lengths
    // below 2049 at random, with 0 to 39 bytes of associated data.
    Bytes key(32), nonce(12), ad(random() % 40), plaintext(round < 2049 ? round : random() % 2049);
    fill(random, key);
    fill(random, nonce);
    fill(random, ad);
    fill(random, plaintext);

    Bytes ours(plaintext.size());
    std::array<uint8_t, 16> tag;
    // Sealed with the kernel under test; libsodium writes ciphertext then tag into one buffer, so
    // ours is compared with its prefix and tag with its last 16 bytes.
    aead_seal(ChaChaKey(key.data(), 32), ChaChaNonce(nonce.data(), 12), ad, plaintext, ours, tag, GetParam());

    Bytes theirs(plaintext.size() + 16);
    unsigned long long theirs_size = 0;
    // libsodium's nsec argument is unused by this construction and passed as null.
    crypto_aead_chacha20poly1305_ietf_encrypt(theirs.data(), &theirs_size, plaintext.data(), plaintext.size(),
                                              ad.data(), ad.size(), nullptr, nonce.data(), key.data());
    // libsodium's output is always the plaintext length plus the 16-byte tag.
    ASSERT_EQ(theirs_size, theirs.size());
    ASSERT_TRUE(std::equal(ours.begin(), ours.end(), theirs.begin())) << "round " << round;
    ASSERT_TRUE(std::equal(tag.begin(), tag.end(), theirs.end() - 16)) << "round " << round;

    Bytes opened(plaintext.size());
    // Our open must accept what libsodium sealed and give back the plaintext.
    ASSERT_TRUE(aead_open(ChaChaKey(key.data(), 32), ChaChaNonce(nonce.data(), 12), ad,
                          std::span(theirs).first(plaintext.size()), std::span(theirs).last<16>(), opened,
                          GetParam()));
    ASSERT_EQ(opened, plaintext);

    // A forged byte: both refuse.
    if (!theirs.empty()) {
      // Flips one random bit anywhere in ciphertext or tag.
      theirs[random() % theirs.size()] ^= uint8_t(1 << (random() % 8));
      Bytes out(plaintext.size());
      unsigned long long out_size = 0;
      const bool sodium_opens = crypto_aead_chacha20poly1305_ietf_decrypt(out.data(), &out_size, nullptr, theirs.data(),
                                                                           theirs.size(), ad.data(), ad.size(),
                                                                           nonce.data(), key.data()) == 0;
      const bool we_open = aead_open(ChaChaKey(key.data(), 32), ChaChaNonce(nonce.data(), 12), ad,
                                     std::span(theirs).first(plaintext.size()), std::span(theirs).last<16>(), out,
                                     GetParam());
      // Both must refuse, whichever part the bit landed in.
      ASSERT_FALSE(sodium_opens);
      ASSERT_FALSE(we_open);
    }
  }
}

TEST(RepliesAgainstLibsodium, OpenWithLibsodium) {
  ASSERT_GE(sodium_init(), 0);
  SessionKey key;
  randombytes_buf(key.data(), key.size());
  // The largest counter, to check its four bytes reach the nonce and header unchanged.
  const auto reply = seal_reply(key, 0xCAFEF00D, 0xFFFFFFFF, 0x1234, 42);
  // Nonce as the reply uses it: id 0xCAFEF00D little-endian, direction 0x01, three zeros, counter.
  const uint8_t nonce[12] = {0x0D, 0xF0, 0xFE, 0xCA, 0x01, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t plaintext[7];
  unsigned long long size = 0;
  // libsodium takes ciphertext and tag as one piece: 7 + 16 = 23 bytes after the header, with the
  // 8-byte header as associated data.
  ASSERT_EQ(crypto_aead_chacha20poly1305_ietf_decrypt(plaintext, &size, nullptr, reply.data() + 8, 23, reply.data(), 8,
                                                      nonce, key.data()),
            0);
  EXPECT_EQ(size, 7u);
  // 0x81, then 0x1234 little-endian, then 42 as a little-endian 32-bit value.
  const uint8_t expected[7] = {0x81, 0x34, 0x12, 42, 0, 0, 0};
  EXPECT_TRUE(std::equal(plaintext, plaintext + 7, expected));
}

// Groups of 1 to 33 messages of mixed lengths sealed by libsodium, some with
// a byte forged, opened together: each opens exactly when libsodium opens it.
TEST(AeadOpenEachAgainstLibsodium, GroupsOfGenuineAndForgedMessages) {
  ASSERT_GE(sodium_init(), 0);
  std::mt19937_64 random(20261214);
  for (int round = 0; round < 100; ++round) {
    Bytes key(32);
    fill(random, key);
    // Between 1 and 33 messages a round, all under one key but each with its own nonce.
    const size_t count = 1 + random() % 33;
    std::vector<Bytes> sealed(count), ads(count), plaintexts(count), outs(count);
    std::vector<AeadOpening> batch(count);
    std::vector<bool> sodium_opens(count);
    for (size_t i = 0; i < count; ++i) {
      AeadOpening& o = batch[i];
      Bytes nonce(12);
      fill(random, nonce);
      std::copy(nonce.begin(), nonce.end(), o.nonce.begin());
      ads[i].resize(random() % 20);
      fill(random, ads[i]);
      // Half the messages are up to 2100 bytes and half below 100, so long and short ones mix in
      // one group.
      plaintexts[i].resize(random() % 2 ? random() % 2101 : random() % 100);
      fill(random, plaintexts[i]);
      sealed[i].resize(plaintexts[i].size() + 16);
      unsigned long long size = 0;
      crypto_aead_chacha20poly1305_ietf_encrypt(sealed[i].data(), &size, plaintexts[i].data(), plaintexts[i].size(),
                                                ads[i].data(), ads[i].size(), nullptr, nonce.data(), key.data());
      // About one in three gets a bit flipped, in ciphertext or tag.
      if (random() % 3 == 0) sealed[i][random() % sealed[i].size()] ^= uint8_t(1 << (random() % 8));
      Bytes out(plaintexts[i].size());
      // libsodium's verdict is the expected result for each message, forged or not.
      sodium_opens[i] = crypto_aead_chacha20poly1305_ietf_decrypt(out.data(), &size, nullptr, sealed[i].data(),
                                                                  sealed[i].size(), ads[i].data(), ads[i].size(),
                                                                  nonce.data(), key.data()) == 0;
      outs[i].resize(plaintexts[i].size());
      o.associated_data = ads[i];
      // The ciphertext view stops before the tag, which is copied into the opening's own array.
      o.ciphertext = std::span(sealed[i]).first(plaintexts[i].size());
      std::copy(sealed[i].end() - 16, sealed[i].end(), o.tag.begin());
      o.plaintext = outs[i];
    }
    // The whole group is opened in one call, under the shared key.
    aead_open_each(ChaChaKey(key.data(), 32), batch);
    for (size_t i = 0; i < count; ++i) {
      ASSERT_EQ(batch[i].opened, sodium_opens[i]) << "round " << round << ", message " << i << " of " << count;
      if (sodium_opens[i]) {
        ASSERT_EQ(outs[i], plaintexts[i]) << "round " << round << ", message " << i;
      }
    }
  }
}

// Runs the parameterized test once per ChaCha20 kernel the processor offers, named after it.
INSTANTIATE_TEST_SUITE_P(ChaCha20, AeadAgainstLibsodium, test::chacha_kernels(), test::kernel_name);

}  // namespace
}  // namespace korvel
