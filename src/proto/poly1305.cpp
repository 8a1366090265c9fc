#include "proto/poly1305.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include "proto/cpu_features.h"
#include "proto/poly1305_kernels.h"
#include "proto/secure_zero.h"

// Arithmetic modulo p = 2^130 - 5 in limbs of 64 bits with 128-bit products:
// four full products per block. Clamping leaves r1 a multiple of 4, so the
// parts of h * r at 2^128 and above fold back exactly through 2^130 = 5 (mod p).
namespace korvel {
namespace {

__extension__ typedef unsigned __int128 u128;

uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

void store64(uint8_t* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

// The one-block loop, apart from the vector dispatch so that its values stay in registers.
void scalar_blocks(const uint64_t r[2], uint64_t h[3], const uint8_t* m, size_t size, uint64_t high_bit) {
  const uint64_t r0 = r[0], r1 = r[1];
  const uint64_t s1 = r1 + (r1 >> 2);  // 5 * r1 / 4: h1 * r1 * 2^128 = h1 * s1 (mod p)
  uint64_t h0 = h[0], h1 = h[1], h2 = h[2];
  for (; size >= 16; m += 16, size -= 16) {
    // h += block, with 2^128 (high_bit) above it; h2 stays below 8.
    u128 t = u128(h0) + load64(m);
    h0 = uint64_t(t);
    t = u128(h1) + load64(m + 8) + uint64_t(t >> 64);
    h1 = uint64_t(t);
    h2 += uint64_t(t >> 64) + high_bit;

    // h * r: r0, r1 < 2^60 and s1 < 2^61, so no sum overflows.
    const u128 d0 = u128(h0) * r0 + u128(h1) * s1;
    u128 d1 = u128(h0) * r1 + u128(h1) * r0 + h2 * s1;
    uint64_t d2 = h2 * r0;
    d1 += d0 >> 64;
    d2 += uint64_t(d1 >> 64);
    h0 = uint64_t(d0);
    h1 = uint64_t(d1);

    // Bits from 2^130 up come back multiplied by 5.
    const uint64_t c = (d2 >> 2) + (d2 & ~uint64_t(3));
    h2 = d2 & 3;
    t = u128(h0) + c;
    h0 = uint64_t(t);
    t = u128(h1) + uint64_t(t >> 64);
    h1 = uint64_t(t);
    h2 += uint64_t(t >> 64);
  }
  h[0] = h0;
  h[1] = h1;
  h[2] = h2;
}

// The tag from the accumulator and the pad. h < 5 * 2^128 < 2p here, so
// h mod p is h or h - p. g = h + 5 reaches 2^130 exactly when h >= p, and
// then its low 128 bits are those of h - p; the choice is a mask, not a branch.
void tag_of(const uint64_t h[3], const uint64_t pad[2], uint8_t* tag) {
  uint64_t h0 = h[0], h1 = h[1];
  u128 t = u128(h0) + 5;
  const uint64_t g0 = uint64_t(t);
  t = u128(h1) + uint64_t(t >> 64);
  const uint64_t g1 = uint64_t(t);
  const uint64_t g2 = h[2] + uint64_t(t >> 64);
  const uint64_t use_g = 0 - (g2 >> 2);
  h0 = (h0 & ~use_g) | (g0 & use_g);
  h1 = (h1 & ~use_g) | (g1 & use_g);

  // h + s modulo 2^128.
  t = u128(h0) + pad[0];
  store64(tag, uint64_t(t));
  store64(tag + 8, h1 + pad[1] + uint64_t(t >> 64));
}

void clamp(const uint8_t* key, uint64_t r[2]) {
  // The top four bits of bytes 3, 7, 11, 15 and the low two of 4, 8, 12 cleared.
  r[0] = load64(key) & 0x0ffffffc0fffffff;
  r[1] = load64(key + 8) & 0x0ffffffc0ffffffc;
}

constexpr size_t kNever = std::numeric_limits<size_t>::max();

// Below these lengths the powers of r and the final sum of the lanes cost
// more than the vector loops save. On a Zen 4 core the AVX2 loop breaks even
// with the scalar one near 260 bytes and takes 2,064 bytes in about 55% of
// the time; the IFMA loop, with more powers to work out first, breaks even
// between 320 and 384 bytes and takes 2,064 bytes in about 35% of the time.
constexpr size_t kAvx2Pays = 320;
constexpr size_t kIfmaPays = 384;

struct VectorChoice {
  Poly1305Kernel kernel;
  size_t from;
};

VectorChoice vector_choice(Poly1305Kernel kernel) {
  if (kernel == Poly1305Kernel::Fastest) {
    if (cpu_has_avx512ifma()) return {Poly1305Kernel::Avx512Ifma, kIfmaPays};
    if (cpu_has_avx2()) return {Poly1305Kernel::Avx2, kAvx2Pays};
  }
  if (kernel == Poly1305Kernel::Avx512Ifma && cpu_has_avx512ifma()) return {kernel, 128};  // every group of eight
  if (kernel == Poly1305Kernel::Avx2 && cpu_has_avx2()) return {kernel, 64};                // every group of four
  return {Poly1305Kernel::Scalar, kNever};
}

}  // namespace

std::vector<Poly1305Kernel> poly1305_kernels() {
  std::vector<Poly1305Kernel> kernels{Poly1305Kernel::Scalar};
  if (cpu_has_avx2()) kernels.push_back(Poly1305Kernel::Avx2);
  if (cpu_has_avx512ifma()) kernels.push_back(Poly1305Kernel::Avx512Ifma);
  return kernels;
}

Poly1305::Poly1305(std::span<const uint8_t, 32> key, Poly1305Kernel kernel) {
  const VectorChoice choice = vector_choice(kernel);
  vector_ = choice.kernel;
  vector_from_ = choice.from;
  clamp(key.data(), r_);
  h_[0] = h_[1] = h_[2] = 0;
  pad_[0] = load64(key.data() + 16);
  pad_[1] = load64(key.data() + 24);
}

Poly1305::~Poly1305() {
  secure_zero(r_, sizeof r_);
  secure_zero(h_, sizeof h_);
  secure_zero(pad_, sizeof pad_);
  secure_zero(buffer_, sizeof buffer_);
  if (powers_ready_) secure_zero(&powers_, sizeof powers_);
  // The compiler may move r and the pad through vector registers too.
  wipe_vector_registers();
}

void Poly1305::prepare_powers() {
#if defined(__x86_64__)
  if (powers_ready_) return;
  if (vector_ == Poly1305Kernel::Avx512Ifma) {
    poly1305_detail::ifma_powers_of(r_, powers_.wide);
  } else {
    poly1305_detail::powers_of(r_, powers_.narrow);
  }
  powers_ready_ = true;
#endif
}

void Poly1305::blocks(const uint8_t* m, size_t size, uint64_t high_bit) {
#if defined(__x86_64__)
  if (size >= vector_from_ && high_bit == 1) {
    const bool wide = vector_ == Poly1305Kernel::Avx512Ifma;
    prepare_powers();
    const size_t whole = size & (wide ? ~size_t(127) : ~size_t(63));
    if (wide) {
      poly1305_detail::ifma_blocks(powers_.wide, h_, m, whole);
    } else {
      poly1305_detail::avx2_blocks(powers_.narrow, h_, m, whole);
    }
    m += whole;
    size -= whole;
  }
#endif
  scalar_blocks(r_, h_, m, size, high_bit);
}

void Poly1305::update(std::span<const uint8_t> data) {
  const uint8_t* p = data.data();
  size_t size = data.size();
  if (buffered_ > 0) {
    const size_t take = std::min(size, 16 - buffered_);
    std::copy(p, p + take, buffer_ + buffered_);
    buffered_ += take;
    p += take;
    size -= take;
    if (buffered_ < 16) return;
    blocks(buffer_, 16, 1);
    buffered_ = 0;
  }
  const size_t whole = size & ~size_t(15);
  if (whole > 0) blocks(p, whole, 1);
  std::copy(p + whole, p + size, buffer_);
  buffered_ = size - whole;
}

void Poly1305::update_padded(std::span<const uint8_t> data) {
  const size_t whole = data.size() & ~size_t(15);
  if (whole > 0) blocks(data.data(), whole, 1);
  if (whole < data.size()) {
    uint8_t last[16] = {};
    std::copy(data.begin() + whole, data.end(), last);
    blocks(last, 16, 1);
    secure_zero(last, sizeof last);
  }
}

void Poly1305::finish(std::span<uint8_t, 16> tag) {
  if (buffered_ > 0) {
    // A short last block gets its 1 byte right after the data instead of 2^128.
    buffer_[buffered_] = 1;
    std::fill(buffer_ + buffered_ + 1, buffer_ + 16, uint8_t{0});
    blocks(buffer_, 16, 0);
  }

  tag_of(h_, pad_, tag.data());
}

namespace {
size_t padded(size_t size) { return (size + 15) & ~size_t(15); }

// The data followed by zeros up to a multiple of 16 bytes, written at out; its
// size. In copies of fixed widths, some overlapping, rather than a call to the
// C library's copy and fill for every few bytes.
size_t write_padded(std::span<const uint8_t> data, uint8_t* out) {
  const uint8_t* in = data.data();
  const size_t size = data.size(), whole = size & ~size_t(15);
  for (size_t k = 0; k < whole; k += 16) std::memcpy(out + k, in + k, 16);
  if (whole == size) return size;
  std::memset(out + whole, 0, 16);
  if (size >= 16) {
    std::memcpy(out + size - 16, in + size - 16, 16);
  } else if (size >= 8) {
    std::memcpy(out, in, 8);
    std::memcpy(out + size - 8, in + size - 8, 8);
  } else if (size >= 4) {
    std::memcpy(out, in, 4);
    std::memcpy(out + size - 4, in + size - 4, 4);
  } else {
    out[0] = in[0];
    out[size / 2] = in[size / 2];
    out[size - 1] = in[size - 1];
  }
  return whole + 16;
}

// The layout written out at out; its size.
size_t write_layout(std::span<const uint8_t> first, std::span<const uint8_t> second, const uint8_t* last, uint8_t* out) {
  size_t size = write_padded(first, out);
  size += write_padded(second, out + size);
  std::memcpy(out + size, last, 16);
  return size + 16;
}
}  // namespace

void Poly1305::layout_tag(std::span<const uint8_t, 32> key, std::span<const uint8_t> first,
                          std::span<const uint8_t> second, std::span<const uint8_t, 16> last,
                          std::span<uint8_t, 16> tag, Poly1305Kernel kernel) {
  Poly1305 mac(key, kernel);
  // A short message is laid out whole and taken in one pass: a copy of a few
  // blocks costs less than a pass per piece. Nothing in it is secret.
  constexpr size_t kWhole = 256;
  if (first.size() <= 16 && second.size() <= kWhole) {
    std::array<uint8_t, 16 + kWhole + 16> layout;
    mac.update(std::span(layout).first(write_layout(first, second, last.data(), layout.data())));
    mac.finish(tag);
    return;
  }
#if defined(__x86_64__)
  // The IFMA loop takes groups of eight blocks from anywhere: the first group
  // (zero blocks in front to make the count a multiple of eight, first, the
  // start of second) and the last (the end of second, then last) are laid out
  // apart, and everything between is read where it lies.
  if (mac.vector_ == Poly1305Kernel::Avx512Ifma && first.size() <= 16 && second.size() >= mac.vector_from_) {
    const size_t first_blocks = padded(first.size()) / 16;
    const size_t lead = (8 - (first_blocks + padded(second.size()) / 16 + 1) % 8) % 8;
    alignas(64) std::array<uint8_t, 128> head{}, tail{};
    std::copy(first.begin(), first.end(), head.begin() + 16 * lead);
    const size_t second_in_head = 128 - 16 * (lead + first_blocks);
    std::copy(second.begin(), second.begin() + second_in_head, head.end() - second_in_head);
    const auto rest = second.subspan(second_in_head);
    const size_t middle = padded(rest.size()) + 16 - 128;
    std::copy(rest.begin() + middle, rest.end(), tail.begin());
    std::copy(last.begin(), last.end(), tail.end() - 16);
    mac.prepare_powers();
    poly1305_detail::ifma_framed_blocks(mac.powers_.wide, mac.h_, head.data(), (0xffu << lead) & 0xff, rest.data(),
                                        middle, tail.data());
    mac.finish(tag);
    return;
  }
#endif
  mac.update_padded(first);
  mac.update_padded(second);
  mac.update(last);
  mac.finish(tag);
}

#if defined(__x86_64__)
namespace {

// Up to sixteen messages of layout_tags side by side. A short layout is
// written out whole and read in one run, so that lanes of equal lengths step
// together from start to end; a longer one is read in four runs: first's whole
// blocks where they lie, its last piece padded, second's whole blocks where
// they lie, then second's last piece padded and the block last.
void lane_tags(std::span<Poly1305::Layout> group) {
  using poly1305_detail::kLanes;
  constexpr size_t kShort = 128;
  alignas(16) uint8_t written[kLanes][kShort];
  // Each lane's runs set whole, lanes left out with none: cheaper than clearing all first.
  poly1305_detail::LaneRuns runs[kLanes];
  const uint8_t* keys[kLanes];
  for (size_t i = group.size(); i < kLanes; ++i) {
    runs[i] = {};
    keys[i] = nullptr;
  }
  for (size_t i = 0; i < group.size(); ++i) {
    const Poly1305::Layout& m = group[i];
    keys[i] = m.one_time_key;
    uint8_t* const out = written[i];
    if (padded(m.first.size()) + padded(m.second.size()) + 16 <= kShort) {
      runs[i] = {{out}, {write_layout(m.first, m.second, m.last.data(), out) / 16}};
      continue;
    }
    const size_t first_whole = m.first.size() & ~size_t(15), second_whole = m.second.size() & ~size_t(15);
    runs[i].start[0] = m.first.data();
    runs[i].blocks[0] = first_whole / 16;
    runs[i].start[1] = out;
    runs[i].blocks[1] = write_layout(m.first.subspan(first_whole), {}, m.last.data(), out) / 16 - 1;
    runs[i].start[2] = m.second.data();
    runs[i].blocks[2] = second_whole / 16;
    runs[i].start[3] = out + 32;
    runs[i].blocks[3] = write_layout({}, m.second.subspan(second_whole), m.last.data(), out + 32) / 16;
  }
  alignas(64) uint8_t tags[kLanes][16];
  poly1305_detail::ifma_lanes(keys, runs, tags);
  for (size_t i = 0; i < group.size(); ++i) std::memcpy(group[i].tag.data(), tags[i], 16);
  secure_zero(tags, sizeof tags);
  wipe_vector_registers();
}

// Below this many messages side by side, a group goes one message at a time.
constexpr size_t kLanesPay = 4;

}  // namespace
#endif

void Poly1305::layout_tags(std::span<Layout> messages, Poly1305Kernel kernel) {
#if defined(__x86_64__)
  const bool lanes = (kernel == Poly1305Kernel::Fastest || kernel == Poly1305Kernel::Avx512Ifma) && cpu_has_avx512ifma();
  const size_t least = kernel == Poly1305Kernel::Fastest ? kLanesPay : 1;
  size_t done = 0;
  for (; lanes && done < messages.size() && messages.size() - done >= least; done += poly1305_detail::kLanes) {
    lane_tags(messages.subspan(done, std::min<size_t>(poly1305_detail::kLanes, messages.size() - done)));
  }
  messages = messages.subspan(std::min(done, messages.size()));
#endif
  for (Layout& m : messages) {
    layout_tag(std::span<const uint8_t, 32>(m.one_time_key, 32), m.first, m.second, m.last, m.tag, kernel);
  }
}

void poly1305(std::span<const uint8_t, 32> key, std::span<const uint8_t> message, std::span<uint8_t, 16> tag,
              Poly1305Kernel kernel) {
  Poly1305 mac(key, kernel);
  mac.update(message);
  mac.finish(tag);
}

}  // namespace korvel
