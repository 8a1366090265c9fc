#include "proto/aead.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "proto/poly1305.h"
#include "proto/secure_zero.h"

namespace korvel {
namespace {

// Block 0 (the one-time key) and block 1, the start of the message's key
// stream, come from one short pass, which is all a small datagram needs.
constexpr size_t kFirstPass = 2 * 64;

class FirstBlocks {
 public:
  FirstBlocks(ChaChaKey key, ChaChaNonce nonce, size_t message_size, ChaChaKernel kernel)
      : size_(64 + std::min(message_size, kFirstPass - 64)) {
    chacha20_stream(key, 0, nonce, std::span(stream_).first(size_), kernel);
  }
  ~FirstBlocks() { secure_zero(stream_.data(), size_); }
  FirstBlocks(const FirstBlocks&) = delete;
  FirstBlocks& operator=(const FirstBlocks&) = delete;

  std::span<const uint8_t, 32> one_time_key() const { return std::span<const uint8_t, 32>(stream_.data(), 32); }
  // Once the tag is made or checked, only the message's key stream is needed.
  void forget_one_time_key() { secure_zero(stream_.data(), 64); }

  // out = in XOR the key stream from block 1; the part past the first pass is computed now.
  void crypt(ChaChaKey key, ChaChaNonce nonce, std::span<const uint8_t> in, std::span<uint8_t> out,
             ChaChaKernel kernel) const {
    const size_t near = size_ - 64;
    for (size_t i = 0; i < near; ++i) out[i] = in[i] ^ stream_[64 + i];
    if (in.size() > near) chacha20_xor(key, kFirstPass / 64, nonce, in.subspan(near), out.subspan(near), kernel);
  }

 private:
  size_t size_;
  std::array<uint8_t, kFirstPass> stream_;
};

// The last block of the tag's layout: the two lengths.
std::array<uint8_t, 16> lengths_block(size_t associated_data_size, size_t ciphertext_size) {
  uint64_t sizes[2] = {uint64_t(associated_data_size), uint64_t(ciphertext_size)};
  if constexpr (std::endian::native == std::endian::big) {
    for (uint64_t& size : sizes) size = __builtin_bswap64(size);
  }
  std::array<uint8_t, 16> lengths;
  std::memcpy(lengths.data(), sizes, 16);  // little-endian, as the layout has them
  return lengths;
}

void compute_tag(std::span<const uint8_t, 32> one_time_key, std::span<const uint8_t> associated_data,
                 std::span<const uint8_t> ciphertext, std::span<uint8_t, kTagSize> tag) {
  Poly1305::layout_tag(one_time_key, associated_data, ciphertext, lengths_block(associated_data.size(), ciphertext.size()),
                       tag);
}

bool equal_in_constant_time(std::span<const uint8_t, kTagSize> a, std::span<const uint8_t, kTagSize> b) {
  uint64_t a0, a1, b0, b1;
  std::memcpy(&a0, a.data(), 8);
  std::memcpy(&a1, a.data() + 8, 8);
  std::memcpy(&b0, b.data(), 8);
  std::memcpy(&b1, b.data() + 8, 8);
  uint64_t difference = (a0 ^ b0) | (a1 ^ b1);
  // Hidden from the optimiser, so that it cannot stop at the first differing half.
  __asm__ volatile("" : "+r"(difference));
  return difference == 0;
}

bool tag_matches(std::span<const uint8_t, 32> one_time_key, std::span<const uint8_t> associated_data,
                 std::span<const uint8_t> ciphertext, std::span<const uint8_t, kTagSize> tag) {
  // A valid tag for whatever bytes the sender chose: not left on the stack.
  std::array<uint8_t, kTagSize> expected;
  compute_tag(one_time_key, associated_data, ciphertext, expected);
  const bool match = equal_in_constant_time(expected, tag);
  secure_zero(expected.data(), expected.size());
  return match;
}

}  // namespace

bool aead_seal(ChaChaKey key, ChaChaNonce nonce, std::span<const uint8_t> associated_data,
               std::span<const uint8_t> plaintext, std::span<uint8_t> ciphertext, std::span<uint8_t, kTagSize> tag,
               ChaChaKernel kernel) {
  if (ciphertext.size() < plaintext.size()) return false;
  const FirstBlocks first(key, nonce, plaintext.size(), kernel);
  first.crypt(key, nonce, plaintext, ciphertext, kernel);
  compute_tag(first.one_time_key(), associated_data, ciphertext.first(plaintext.size()), tag);
  return true;
}

bool aead_open(ChaChaKey key, ChaChaNonce nonce, std::span<const uint8_t> associated_data,
               std::span<const uint8_t> ciphertext, std::span<const uint8_t, kTagSize> tag,
               std::span<uint8_t> plaintext, ChaChaKernel kernel) {
  if (plaintext.size() < ciphertext.size()) return false;
  FirstBlocks first(key, nonce, ciphertext.size(), kernel);
  const bool match = tag_matches(first.one_time_key(), associated_data, ciphertext, tag);
  first.forget_one_time_key();
  if (match) first.crypt(key, nonce, ciphertext, plaintext, kernel);
  return match;
}

void aead_open_each(ChaChaKey key, std::span<AeadOpening> batch) {
  // Groups small enough for the stack; a receive batch is one group.
  constexpr size_t kGroup = 32;
  std::array<std::array<uint8_t, 12>, kGroup> nonces;
  std::array<std::array<uint8_t, 64>, kGroup> first_blocks;
  std::array<Poly1305::Layout, kGroup> layouts;
  for (size_t done = 0; done < batch.size(); done += kGroup) {
    const auto group = batch.subspan(done, std::min(kGroup, batch.size() - done));
    if (group.size() == 1) {  // alone, the usual path is quicker: its one short pass also starts the key stream
      AeadOpening& m = group[0];
      m.opened = aead_open(key, m.nonce, m.associated_data, m.ciphertext, m.tag, m.plaintext);
      continue;
    }
    for (size_t i = 0; i < group.size(); ++i) nonces[i] = group[i].nonce;
    chacha20_block_per_nonce(key, 0, std::span(nonces).first(group.size()), first_blocks);
    // The tags of the group side by side; those with too short a plaintext are left out.
    size_t count = 0;
    for (size_t i = 0; i < group.size(); ++i) {
      const AeadOpening& m = group[i];
      if (m.plaintext.size() < m.ciphertext.size()) continue;
      layouts[count++] = {first_blocks[i].data(), m.associated_data, m.ciphertext,
                          lengths_block(m.associated_data.size(), m.ciphertext.size()), {}};
    }
    Poly1305::layout_tags(std::span(layouts).first(count));
    for (size_t i = 0, at = 0; i < group.size(); ++i) {
      AeadOpening& m = group[i];
      m.opened = false;
      if (m.plaintext.size() >= m.ciphertext.size()) {
        m.opened = equal_in_constant_time(layouts[at].tag, m.tag);
        // A valid tag for whatever bytes the sender chose: not left on the stack.
        secure_zero(layouts[at++].tag.data(), kTagSize);
      }
      secure_zero(first_blocks[i].data(), first_blocks[i].size());
      if (m.opened) chacha20_xor(key, 1, m.nonce, m.ciphertext, m.plaintext);
    }
  }
}

}  // namespace korvel
