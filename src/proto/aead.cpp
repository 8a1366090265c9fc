#include "proto/aead.h"

#include <array>

#include "proto/poly1305.h"
#include "proto/secure_zero.h"

namespace korvel {
namespace {

void compute_tag(ChaChaKey key, ChaChaNonce nonce, std::span<const uint8_t> associated_data,
                 std::span<const uint8_t> ciphertext, std::span<uint8_t, kTagSize> tag) {
  std::array<uint8_t, 64> block0;
  chacha20_block(key, 0, nonce, block0);
  {
    Poly1305 mac(std::span<const uint8_t, 32>(block0.data(), 32));
    secure_zero(block0.data(), block0.size());

    static constexpr uint8_t zeros[16] = {};
    mac.update(associated_data);
    mac.update(std::span(zeros, (16 - associated_data.size() % 16) % 16));
    mac.update(ciphertext);
    mac.update(std::span(zeros, (16 - ciphertext.size() % 16) % 16));
    uint8_t lengths[16];
    for (int i = 0; i < 8; ++i) {
      lengths[i] = uint8_t(uint64_t(associated_data.size()) >> (8 * i));
      lengths[8 + i] = uint8_t(uint64_t(ciphertext.size()) >> (8 * i));
    }
    mac.update(lengths);
    mac.finish(tag);
  }
}

bool equal_in_constant_time(std::span<const uint8_t, kTagSize> a, std::span<const uint8_t, kTagSize> b) {
  volatile uint8_t difference = 0;
  for (size_t i = 0; i < kTagSize; ++i) difference = difference | uint8_t(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace

void aead_seal(ChaChaKey key, ChaChaNonce nonce, std::span<const uint8_t> associated_data,
               std::span<const uint8_t> plaintext, std::span<uint8_t> ciphertext, std::span<uint8_t, kTagSize> tag) {
  chacha20_xor(key, 1, nonce, plaintext, ciphertext);
  compute_tag(key, nonce, associated_data, ciphertext.first(plaintext.size()), tag);
}

bool aead_open(ChaChaKey key, ChaChaNonce nonce, std::span<const uint8_t> associated_data,
               std::span<const uint8_t> ciphertext, std::span<const uint8_t, kTagSize> tag,
               std::span<uint8_t> plaintext) {
  std::array<uint8_t, kTagSize> expected;
  compute_tag(key, nonce, associated_data, ciphertext, expected);
  const bool match = equal_in_constant_time(expected, tag);
  if (match) chacha20_xor(key, 1, nonce, ciphertext, plaintext);
  return match;
}

}  // namespace korvel
