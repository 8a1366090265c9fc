#pragma once
// AEAD_CHACHA20_POLY1305 (RFC 8439 section 2.8).
#include <array>
#include <cstdint>
#include <span>

#include "proto/chacha20.h"

namespace korvel {

constexpr size_t kTagSize = 16;

// Encrypts plaintext into ciphertext (at least as long; may be the same
// memory) and writes the tag. False, with nothing written, when ciphertext is
// shorter than plaintext.
bool aead_seal(ChaChaKey key, ChaChaNonce nonce, std::span<const uint8_t> associated_data,
               std::span<const uint8_t> plaintext, std::span<uint8_t> ciphertext, std::span<uint8_t, kTagSize> tag,
               ChaChaKernel kernel = ChaChaKernel::Fastest);

// Checks the tag in constant time over all its bytes; only when it matches is
// the ciphertext decrypted into plaintext (at least as long; may be the same
// memory). False on a mismatch, or when plaintext is shorter than the
// ciphertext, with plaintext untouched.
bool aead_open(ChaChaKey key, ChaChaNonce nonce, std::span<const uint8_t> associated_data,
               std::span<const uint8_t> ciphertext, std::span<const uint8_t, kTagSize> tag,
               std::span<uint8_t> plaintext, ChaChaKernel kernel = ChaChaKernel::Fastest);

// One sealed message of a batch for aead_open_each.
struct AeadOpening {
  std::array<uint8_t, 12> nonce;
  std::span<const uint8_t> associated_data;
  std::span<const uint8_t> ciphertext;
  std::array<uint8_t, kTagSize> tag;
  std::span<uint8_t> plaintext;  // at least the ciphertext's size; may be the same memory
  bool opened = false;           // set when the tag matched and the plaintext was written
};

// aead_open for every message of a batch under one key. Their one-time keys
// are computed side by side, which is most of what a short forgery costs; a
// message whose plaintext is too short is not opened.
void aead_open_each(ChaChaKey key, std::span<AeadOpening> batch);

}  // namespace korvel
