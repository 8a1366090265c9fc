#pragma once
// Poly1305 (RFC 8439) in its plain form, for tests and benchmarks only.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "proto/secure_zero.h"

namespace korvel::test {

// The first, plain form of the authenticator (limbs of 44, 44 and 42 bits),
// kept as the reference that the fast one in src/proto must match bit for bit.
class ReferencePoly1305 {
  __extension__ typedef unsigned __int128 u128;

  static constexpr uint64_t kMask44 = 0xfffffffffff;
  static constexpr uint64_t kMask42 = 0x3ffffffffff;

  static uint64_t load64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
  }

  static void store64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
  }

 public:
  explicit ReferencePoly1305(std::span<const uint8_t, 32> key) {
    const uint64_t t0 = load64(key.data());
    const uint64_t t1 = load64(key.data() + 8);
    // r is clamped: the top four bits of bytes 3, 7, 11, 15 and the low two of 4, 8, 12 cleared.
    r_[0] = t0 & 0xffc0fffffff;
    r_[1] = ((t0 >> 44) | (t1 << 20)) & 0xfffffc0ffff;
    r_[2] = (t1 >> 24) & 0x00ffffffc0f;
    h_[0] = h_[1] = h_[2] = 0;
    pad_[0] = load64(key.data() + 16);
    pad_[1] = load64(key.data() + 24);
  }

  ~ReferencePoly1305() {
    secure_zero(r_, sizeof r_);
    secure_zero(h_, sizeof h_);
    secure_zero(pad_, sizeof pad_);
    secure_zero(buffer_, sizeof buffer_);
  }

  void blocks(const uint8_t* m, size_t size, uint64_t high_bit) {
    const uint64_t r0 = r_[0], r1 = r_[1], r2 = r_[2];
    const uint64_t s1 = r1 * (5 << 2);
    const uint64_t s2 = r2 * (5 << 2);
    uint64_t h0 = h_[0], h1 = h_[1], h2 = h_[2];
    for (; size >= 16; m += 16, size -= 16) {
      const uint64_t t0 = load64(m);
      const uint64_t t1 = load64(m + 8);
      h0 += t0 & kMask44;
      h1 += ((t0 >> 44) | (t1 << 20)) & kMask44;
      h2 += ((t1 >> 24) & kMask42) | high_bit;

      const u128 d0 = u128(h0) * r0 + u128(h1) * s2 + u128(h2) * s1;
      u128 d1 = u128(h0) * r1 + u128(h1) * r0 + u128(h2) * s2;
      u128 d2 = u128(h0) * r2 + u128(h1) * r1 + u128(h2) * r0;

      uint64_t c = uint64_t(d0 >> 44);
      h0 = uint64_t(d0) & kMask44;
      d1 += c;
      c = uint64_t(d1 >> 44);
      h1 = uint64_t(d1) & kMask44;
      d2 += c;
      c = uint64_t(d2 >> 42);
      h2 = uint64_t(d2) & kMask42;
      h0 += c * 5;
      c = h0 >> 44;
      h0 &= kMask44;
      h1 += c;
    }
    h_[0] = h0;
    h_[1] = h1;
    h_[2] = h2;
  }

  void update(std::span<const uint8_t> data) {
    const uint8_t* p = data.data();
    size_t size = data.size();
    if (buffered_ > 0) {
      const size_t take = std::min(size, 16 - buffered_);
      std::copy(p, p + take, buffer_ + buffered_);
      buffered_ += take;
      p += take;
      size -= take;
      if (buffered_ < 16) return;
      blocks(buffer_, 16, uint64_t(1) << 40);
      buffered_ = 0;
    }
    const size_t whole = size & ~size_t(15);
    if (whole > 0) blocks(p, whole, uint64_t(1) << 40);
    std::copy(p + whole, p + size, buffer_);
    buffered_ = size - whole;
  }

  void finish(std::span<uint8_t, 16> tag) {
    if (buffered_ > 0) {
      // A short last block gets its 1 byte right after the data instead of 2^128.
      buffer_[buffered_] = 1;
      std::fill(buffer_ + buffered_ + 1, buffer_ + 16, uint8_t{0});
      blocks(buffer_, 16, 0);
    }

    uint64_t h0 = h_[0], h1 = h_[1], h2 = h_[2];
    uint64_t c = 0;
    for (int pass = 0; pass < 2; ++pass) {  // two carry passes bring every limb within its width
      c = h1 >> 44;
      h1 &= kMask44;
      h2 += c;
      c = h2 >> 42;
      h2 &= kMask42;
      h0 += c * 5;
      c = h0 >> 44;
      h0 &= kMask44;
      h1 += c;
    }

    // g = h + 5 - 2^130; take g when it did not go below zero (h >= p), without a branch.
    uint64_t g0 = h0 + 5;
    c = g0 >> 44;
    g0 &= kMask44;
    uint64_t g1 = h1 + c;
    c = g1 >> 44;
    g1 &= kMask44;
    uint64_t g2 = h2 + c - (uint64_t(1) << 42);
    const uint64_t use_g = (g2 >> 63) - 1;
    h0 = (h0 & ~use_g) | (g0 & use_g);
    h1 = (h1 & ~use_g) | (g1 & use_g);
    h2 = (h2 & ~use_g) | (g2 & use_g);

    // h + s modulo 2^128.
    const uint64_t t0 = pad_[0];
    const uint64_t t1 = pad_[1];
    h0 += t0 & kMask44;
    c = h0 >> 44;
    h0 &= kMask44;
    h1 += (((t0 >> 44) | (t1 << 20)) & kMask44) + c;
    c = h1 >> 44;
    h1 &= kMask44;
    h2 += ((t1 >> 24) & kMask42) + c;
    h2 &= kMask42;

    store64(tag.data(), h0 | (h1 << 44));
    store64(tag.data() + 8, (h1 >> 20) | (h2 << 24));

    secure_zero(r_, sizeof r_);
    secure_zero(h_, sizeof h_);
    secure_zero(pad_, sizeof pad_);
    secure_zero(buffer_, sizeof buffer_);
    buffered_ = 0;
  }

 private:
  uint64_t r_[3];
  uint64_t h_[3];
  uint64_t pad_[2];
  uint8_t buffer_[16];
  size_t buffered_ = 0;
};

inline std::array<uint8_t, 16> reference_poly1305(std::span<const uint8_t, 32> key, std::span<const uint8_t> message) {
  std::array<uint8_t, 16> tag;
  ReferencePoly1305 mac(key);
  mac.update(message);
  mac.finish(tag);
  return tag;
}

}  // namespace korvel::test
