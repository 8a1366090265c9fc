#pragma once
// AEAD_CHACHA20_POLY1305 (RFC 8439 section 2.8).
#include <cstdint>
#include <span>

#include "proto/chacha20.h"

namespace korvel {

constexpr size_t kTagSize = 16;

// Encrypts plaintext into ciphertext (same size; may be the same memory) and writes the tag.
void aead_seal(ChaChaKey key, ChaChaNonce nonce, std::span<const uint8_t> associated_data,
               std::span<const uint8_t> plaintext, std::span<uint8_t> ciphertext, std::span<uint8_t, kTagSize> tag,
               ChaChaKernel kernel = ChaChaKernel::Fastest);

// Checks the tag in constant time over all its bytes; only when it matches is
// the ciphertext decrypted into plaintext (same size; may be the same memory).
// False on a mismatch, with plaintext untouched.
bool aead_open(ChaChaKey key, ChaChaNonce nonce, std::span<const uint8_t> associated_data,
               std::span<const uint8_t> ciphertext, std::span<const uint8_t, kTagSize> tag,
               std::span<uint8_t> plaintext, ChaChaKernel kernel = ChaChaKernel::Fastest);

// aead_open with the Poly1305 one-time key (the first 32 bytes of key-stream
// block 0 under this nonce) already computed, as a batch computes them together.
bool aead_open_with_one_time_key(ChaChaKey key, std::span<const uint8_t, 32> one_time_key, ChaChaNonce nonce,
                                 std::span<const uint8_t> associated_data, std::span<const uint8_t> ciphertext,
                                 std::span<const uint8_t, kTagSize> tag, std::span<uint8_t> plaintext,
                                 ChaChaKernel kernel = ChaChaKernel::Fastest);

}  // namespace korvel
