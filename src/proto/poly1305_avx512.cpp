// Poly1305 eight blocks at a time with AVX-512 IFMA, chosen at run time. The
// same split of Horner's rule as the AVX2 loop, over eight lanes stepping by
// r^8, in three limbs of 44, 44 and 42 bits: the 52-bit multiply-adds give
// each product in a low part (bits 0 to 51) and a high part (bits 52 to 103).
// A limb at 2^(44k) sends its high part to the next limb shifted left by 8;
// from the top limb it lands at 2^140 = 2^130 * 2^10, that is 5 * 2^10 (mod p).
// Products of limbs that reach 2^132 fold back times 20 (2^132 = 4 * 2^130).
#if defined(__x86_64__)
#include "proto/avx512_intrinsics.h"

#include <cstdint>

#include "proto/poly1305_kernels.h"
#include "proto/secure_zero.h"

// Only this file's own functions are built for AVX-512, each marked.
#define KORVEL_IFMA __attribute__((target("avx512f,avx512ifma")))
#define KORVEL_INLINE inline __attribute__((always_inline))

namespace korvel::poly1305_detail {
namespace {

constexpr uint64_t kMask44 = 0xfffffffffff;
constexpr uint64_t kMask42 = 0x3ffffffffff;

struct Limbs {
  __m512i l0, l1, l2;
};

// Eight blocks; the lanes hold them in the order 0, 4, 1, 5, 2, 6, 3, 7. Each
// gets 2^128 above it where its lane is set in high_bits.
KORVEL_IFMA KORVEL_INLINE Limbs load_blocks(const uint8_t* m, __mmask8 high_bits = 0xff) {
  const __m512i a = _mm512_loadu_si512(m);
  const __m512i b = _mm512_loadu_si512(m + 64);
  const __m512i lo = _mm512_unpacklo_epi64(a, b);
  const __m512i hi = _mm512_unpackhi_epi64(a, b);
  const __m512i mask = _mm512_set1_epi64(kMask44);
  return {_mm512_and_si512(lo, mask),
          _mm512_and_si512(_mm512_or_si512(_mm512_srli_epi64(lo, 44), _mm512_slli_epi64(hi, 20)), mask),
          _mm512_or_si512(_mm512_srli_epi64(hi, 24), _mm512_maskz_mov_epi64(high_bits, _mm512_set1_epi64(int64_t(1) << 40)))};
}

KORVEL_IFMA KORVEL_INLINE Limbs add(const Limbs& a, const Limbs& b) {
  return {_mm512_add_epi64(a.l0, b.l0), _mm512_add_epi64(a.l1, b.l1), _mm512_add_epi64(a.l2, b.l2)};
}

KORVEL_IFMA KORVEL_INLINE __m512i times20(__m512i v) {
  return _mm512_add_epi64(_mm512_slli_epi64(v, 4), _mm512_slli_epi64(v, 2));
}

KORVEL_IFMA KORVEL_INLINE __m512i times5120(__m512i v) {
  return _mm512_add_epi64(_mm512_slli_epi64(v, 12), _mm512_slli_epi64(v, 10));
}

// The low parts (bits 0 to 51) and high parts (bits 52 to 103) of the
// products that make each limb, summed.
struct Parts {
  __m512i lo0, hi0, lo1, hi1, lo2, hi2;
};

// A multiplier in memory, where the products read it and a wipe reaches it:
// r in three limbs and s = 20 r for limbs 1 and 2.
struct Multiplier {
  __m512i r0, r1, r2, s1, s2;

  KORVEL_IFMA KORVEL_INLINE void set(const Limbs& v) {
    r0 = v.l0;
    r1 = v.l1;
    r2 = v.l2;
    s1 = times20(v.l1);
    s2 = times20(v.l2);
  }

  KORVEL_IFMA KORVEL_INLINE Parts products(const Limbs& h) const;
  KORVEL_IFMA KORVEL_INLINE Parts chained_products(const Limbs& h) const;
  KORVEL_IFMA KORVEL_INLINE Limbs times(const Limbs& h) const;
};

KORVEL_IFMA KORVEL_INLINE __m512i lo(__m512i a, __m512i b) { return _mm512_madd52lo_epu64(_mm512_setzero_si512(), a, b); }
KORVEL_IFMA KORVEL_INLINE __m512i hi(__m512i a, __m512i b) { return _mm512_madd52hi_epu64(_mm512_setzero_si512(), a, b); }
KORVEL_IFMA KORVEL_INLINE __m512i add(__m512i a, __m512i b) { return _mm512_add_epi64(a, b); }
KORVEL_IFMA KORVEL_INLINE __m512i add(__m512i a, __m512i b, __m512i c) { return add(add(a, b), c); }

// h * r lane by lane, as sums of product parts: three side by side a sum
// rather than one chain of multiply-adds, for a shorter wait. Limbs of h
// below 2^45 and of r below 2^44 (s below 2^49) keep the products below
// 2^94: low parts below 2^52, high parts below 2^42.
KORVEL_IFMA KORVEL_INLINE Parts Multiplier::products(const Limbs& h) const {
  return {add(lo(h.l0, r0), lo(h.l1, s2), lo(h.l2, s1)), add(hi(h.l0, r0), hi(h.l1, s2), hi(h.l2, s1)),
          add(lo(h.l0, r1), lo(h.l1, r0), lo(h.l2, s2)), add(hi(h.l0, r1), hi(h.l1, r0), hi(h.l2, s2)),
          add(lo(h.l0, r2), lo(h.l1, r1), lo(h.l2, r0)), add(hi(h.l0, r2), hi(h.l1, r1), hi(h.l2, r0))};
}

KORVEL_IFMA KORVEL_INLINE __m512i lo3(__m512i a0, __m512i b0, __m512i a1, __m512i b1, __m512i a2, __m512i b2) {
  return _mm512_madd52lo_epu64(_mm512_madd52lo_epu64(lo(a0, b0), a1, b1), a2, b2);
}
KORVEL_IFMA KORVEL_INLINE __m512i hi3(__m512i a0, __m512i b0, __m512i a1, __m512i b1, __m512i a2, __m512i b2) {
  return _mm512_madd52hi_epu64(_mm512_madd52hi_epu64(hi(a0, b0), a1, b1), a2, b2);
}

// The same sums, each one chain of multiply-adds: fewer instructions and a
// longer wait, for loops with other chains to run meanwhile.
KORVEL_IFMA KORVEL_INLINE Parts Multiplier::chained_products(const Limbs& h) const {
  return {lo3(h.l0, r0, h.l1, s2, h.l2, s1), hi3(h.l0, r0, h.l1, s2, h.l2, s1),
          lo3(h.l0, r1, h.l1, r0, h.l2, s2), hi3(h.l0, r1, h.l1, r0, h.l2, s2),
          lo3(h.l0, r2, h.l1, r1, h.l2, r0), hi3(h.l0, r2, h.l1, r1, h.l2, r0)};
}

KORVEL_IFMA KORVEL_INLINE Parts add(const Parts& a, const Parts& b) {
  return {add(a.lo0, b.lo0), add(a.hi0, b.hi0), add(a.lo1, b.lo1),
          add(a.hi1, b.hi1), add(a.lo2, b.lo2), add(a.hi2, b.hi2)};
}

// Parts of up to two products a limb (low sums below 2^55, high below 2^45)
// back to three limbs: d0 stays below 2^58, d1 and d2 below 2^56.
KORVEL_IFMA KORVEL_INLINE Limbs reduce(const Parts& p) {
  __m512i d0 = add(p.lo0, times5120(p.hi2));
  __m512i d1 = add(p.lo1, _mm512_slli_epi64(p.hi0, 8));
  __m512i d2 = add(p.lo2, _mm512_slli_epi64(p.hi1, 8));
  const __m512i mask44 = _mm512_set1_epi64(kMask44);
  d1 = add(d1, _mm512_srli_epi64(d0, 44));
  d0 = _mm512_and_si512(d0, mask44);
  d2 = add(d2, _mm512_srli_epi64(d1, 44));
  d1 = _mm512_and_si512(d1, mask44);
  const __m512i c = _mm512_srli_epi64(d2, 42);
  d2 = _mm512_and_si512(d2, _mm512_set1_epi64(kMask42));
  d0 = add(d0, add(c, _mm512_slli_epi64(c, 2)));
  d1 = add(d1, _mm512_srli_epi64(d0, 44));
  d0 = _mm512_and_si512(d0, mask44);
  return {d0, d1, d2};  // d1 at most 2^44, the others within their widths
}

KORVEL_IFMA KORVEL_INLINE Limbs Multiplier::times(const Limbs& h) const { return reduce(products(h)); }

KORVEL_IFMA KORVEL_INLINE Limbs broadcast(const uint64_t limbs[3]) {
  return {_mm512_set1_epi64(int64_t(limbs[0])), _mm512_set1_epi64(int64_t(limbs[1])),
          _mm512_set1_epi64(int64_t(limbs[2]))};
}

KORVEL_IFMA KORVEL_INLINE Limbs permute(const Limbs& a, __m512i index, const Limbs& b) {
  return {_mm512_permutex2var_epi64(a.l0, index, b.l0), _mm512_permutex2var_epi64(a.l1, index, b.l1),
          _mm512_permutex2var_epi64(a.l2, index, b.l2)};
}

// Limb i of the powers for the last group: its lanes, in the order of blocks
// 0, 4, 1, 5, 2, 6, 3, 7, take r^8, r^4, r^7, r^3, r^6, r^2, r^5, r.
KORVEL_IFMA KORVEL_INLINE __m512i last_group(const uint64_t powers[9][3], int i) {
  return _mm512_setr_epi64(int64_t(powers[7][i]), int64_t(powers[3][i]), int64_t(powers[6][i]), int64_t(powers[2][i]),
                           int64_t(powers[5][i]), int64_t(powers[1][i]), int64_t(powers[4][i]), int64_t(powers[0][i]));
}

KORVEL_IFMA KORVEL_INLINE void store(const Limbs& v, uint64_t lanes[3][8]) {
  _mm512_store_si512(lanes[0], v.l0);
  _mm512_store_si512(lanes[1], v.l1);
  _mm512_store_si512(lanes[2], v.l2);
}

// Limbs of up to 48 bits, carried in full: limbs 0 and 1 below 2^44 and the
// top one at most 2^42, so the value is below 5 * 2^128 as the scalar code
// keeps it, and handed back in its two 64-bit limbs and the bits above.
// Written once for a single value and for eight lanes (a vector of unsigned
// 64-bit elements, whose operators work lane by lane).
template <class T>
KORVEL_INLINE void carry_fully(T* t) {
  t[1] += t[0] >> 44;
  t[0] &= kMask44;
  t[2] += t[1] >> 44;
  t[1] &= kMask44;
  t[0] += 5 * (t[2] >> 42);
  t[2] &= kMask42;
  t[1] += t[0] >> 44;
  t[0] &= kMask44;
  t[2] += t[1] >> 44;
  t[1] &= kMask44;
}

template <class T>
KORVEL_INLINE void to_scalar_form(T* t, T* h) {
  carry_fully(t);
  h[0] = t[0] | (t[1] << 44);
  h[1] = (t[1] >> 20) | (t[2] << 24);
  h[2] = t[2] >> 40;
}

// The blocks at offset from the addresses at[0], at[2], at[4] and at[6].
KORVEL_IFMA KORVEL_INLINE __m512i four_blocks(const uint64_t* at, size_t offset) {
  const auto block = [&](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at[2 * k] + offset)); };
  __m512i v = _mm512_castsi128_si512(block(0));
  v = _mm512_inserti32x4(v, block(1), 1);
  v = _mm512_inserti32x4(v, block(2), 2);
  return _mm512_inserti32x4(v, block(3), 3);
}

// Word k (of 64 bits) of the key at each lane's address, gathered; nothing is
// read for a lane whose address is null.
KORVEL_IFMA KORVEL_INLINE __m512i key_words(__m512i at, int k) {
  return _mm512_mask_i64gather_epi64(_mm512_setzero_si512(), _mm512_test_epi64_mask(at, at),
                                     _mm512_add_epi64(at, _mm512_set1_epi64(8 * k)), nullptr, 1);
}

}  // namespace

// r^2 everywhere; r^2 times (r, r^2) gives r^3, r^4; r^4 times (r .. r^4)
// gives r^5 .. r^8; r^8 squared gives r^16.
KORVEL_IFMA void ifma_powers_of(const uint64_t r[2], uint64_t powers[9][3]) {
  const uint64_t one[3] = {r[0] & kMask44, ((r[0] >> 44) | (r[1] << 20)) & kMask44, r[1] >> 24};
  struct {
    Multiplier by;
    alignas(64) uint64_t lanes[3][8];
  } w;
  const Limbs first = broadcast(one);
  w.by.set(first);
  const Limbs square = w.by.times(first);
  const __m512i odd_from_b = _mm512_setr_epi64(0, 9, 2, 11, 4, 13, 6, 15);
  w.by.set(permute(first, odd_from_b, square));  // r, r^2, r, r^2, ...
  const Limbs third_fourth = w.by.times(square);  // r^3, r^4, r^3, r^4, ...
  const Limbs low = permute(permute(first, odd_from_b, square), _mm512_setr_epi64(0, 1, 10, 11, 4, 5, 14, 15),
                            third_fourth);  // r, r^2, r^3, r^4 in each half
  const __m512i lane3 = _mm512_set1_epi64(3);
  w.by.set({_mm512_permutexvar_epi64(lane3, low.l0), _mm512_permutexvar_epi64(lane3, low.l1),
            _mm512_permutexvar_epi64(lane3, low.l2)});  // r^4 everywhere
  const Limbs high = w.by.times(low);                   // r^5, r^6, r^7, r^8 in each half
  store(low, w.lanes);
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i < 3; ++i) powers[k][i] = w.lanes[i][k];
  }
  store(high, w.lanes);
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i < 3; ++i) powers[4 + k][i] = w.lanes[i][k];
  }
  w.by.set(broadcast(powers[7]));
  store(w.by.times(broadcast(powers[7])), w.lanes);
  for (int i = 0; i < 3; ++i) powers[8][i] = w.lanes[i][0];
  secure_zero(&w, sizeof w);
  wipe_avx512_registers();
}

KORVEL_IFMA void ifma_blocks(const uint64_t powers[9][3], uint64_t h[3], const uint8_t* m, size_t size) {
  ifma_framed_blocks(powers, h, m, 0xff, m + 128, size - 128, nullptr);
}

KORVEL_IFMA void ifma_framed_blocks(const uint64_t powers[9][3], uint64_t h[3], const uint8_t* first,
                                    unsigned first_blocks, const uint8_t* middle, size_t middle_size,
                                    const uint8_t* last) {
  // Group k of the message; which one is read depends on the lengths only.
  const size_t groups = 1 + middle_size / 128 + (last ? 1 : 0);
  const auto group = [&](size_t k) { return last && k == groups - 1 ? last : middle + 128 * (k - 1); };
  // Block j of a group sits in lane 2 (j mod 4) + j / 4.
  __mmask8 first_lanes = 0;
  for (int j = 0; j < 8; ++j) first_lanes |= __mmask8(((first_blocks >> j) & 1) << (2 * (j % 4) + j / 4));

  struct {
    Multiplier by8, by16;  // r^8 and r^16 in every lane; at the end by8 takes each lane's own power
    alignas(64) uint64_t lanes[3][8];
  } w;
  w.by8.set(broadcast(powers[7]));
  w.by16.set(broadcast(powers[8]));

  // The accumulator joins block 0 in lane 0; with h[2] <= 4 its top limb stays below 2^43.
  const Limbs start{_mm512_setr_epi64(int64_t(h[0] & kMask44), 0, 0, 0, 0, 0, 0, 0),
                    _mm512_setr_epi64(int64_t(((h[0] >> 44) | (h[1] << 20)) & kMask44), 0, 0, 0, 0, 0, 0, 0),
                    _mm512_setr_epi64(int64_t((h[1] >> 24) | (h[2] << 40)), 0, 0, 0, 0, 0, 0, 0)};
  Limbs acc = add(load_blocks(first, first_lanes), start);
  // Two groups a step, acc r^16 + x r^8 + y, as in the AVX2 loop: x r^8 does
  // not wait for acc, and one reduction serves both products.
  size_t k = 1;
  for (; k + 2 <= groups; k += 2) {
    acc = add(reduce(add(w.by16.products(acc), w.by8.products(load_blocks(group(k))))), load_blocks(group(k + 1)));
  }
  if (k < groups) acc = add(w.by8.times(acc), load_blocks(group(k)));

  w.by8.set({last_group(powers, 0), last_group(powers, 1), last_group(powers, 2)});
  store(w.by8.times(acc), w.lanes);

  // The sum of the lanes: limbs below 2^48.
  uint64_t t[3];
  for (int i = 0; i < 3; ++i) {
    t[i] = 0;
    for (int j = 0; j < 8; ++j) t[i] += w.lanes[i][j];
  }
  to_scalar_form(t, h);
  secure_zero(t, sizeof t);
  secure_zero(&w, sizeof w);
  wipe_avx512_registers();  // no copy of the accumulator or the powers left in any of the 32 vector registers
}

KORVEL_IFMA void ifma_lanes(const uint8_t* const keys[kLanes], const LaneRuns runs[kLanes], uint8_t tags[kLanes][16]) {
  // Two vectors of eight lanes, each its own chain of products, so that one
  // vector's products run while the other's wait.
  struct {
    Multiplier by[2];  // each lane's own r
  } w;
  const __m512i zero = _mm512_setzero_si512(), mask44 = _mm512_set1_epi64(kMask44);
  const __m512i at_keys[2] = {_mm512_loadu_si512(keys), _mm512_loadu_si512(keys + 8)};
  for (int v = 0; v < 2; ++v) {
    // r clamped: the top four bits of bytes 3, 7, 11, 15 and the low two of 4, 8, 12 cleared.
    const __m512i r0 = _mm512_and_si512(key_words(at_keys[v], 0), _mm512_set1_epi64(0x0ffffffc0fffffff));
    const __m512i r1 = _mm512_and_si512(key_words(at_keys[v], 1), _mm512_set1_epi64(0x0ffffffc0ffffffc));
    w.by[v].set({_mm512_and_si512(r0, mask44),
                 _mm512_and_si512(_mm512_or_si512(_mm512_srli_epi64(r0, 44), _mm512_slli_epi64(r1, 20)), mask44),
                 _mm512_srli_epi64(r1, 24)});
  }

  // Where each lane reads next and how many blocks are left in its run: all
  // from the lengths, nothing secret.
  uint64_t at[kLanes] = {};
  size_t left[kLanes] = {}, run[kLanes] = {};
  unsigned active = 0;
  const auto next_run = [&](int j) {
    while (run[j] < 4 && runs[j].blocks[run[j]] == 0) ++run[j];
    if (run[j] == 4) {
      active &= ~(1u << j);
      return;
    }
    at[j] = reinterpret_cast<uintptr_t>(runs[j].start[run[j]]);
    left[j] = runs[j].blocks[run[j]];
    active |= 1u << j;
  };
  for (int j = 0; j < kLanes; ++j) next_run(j);

  Limbs acc[2] = {{zero, zero, zero}, {zero, zero, zero}};
  while (active) {
    // As many steps as every active lane stays in its run; a finished lane keeps its value.
    size_t steps = SIZE_MAX;
    for (int j = 0; j < kLanes; ++j) {
      if ((active >> j) & 1) steps = left[j] < steps ? left[j] : steps;
    }
    const __mmask8 on[2] = {__mmask8(active), __mmask8(active >> 8)};
    // A lane left out reads where an active one does, a block it then ignores.
    const uint64_t some_active = at[__builtin_ctz(active)];
    for (int j = 0; j < kLanes; ++j) {
      if (!((active >> j) & 1)) at[j] = some_active;
    }
    for (size_t s = 0; s < steps; ++s) {
      for (int v = 0; v < 2; ++v) {
        const __m512i even = four_blocks(at + 8 * v, 16 * s), odd = four_blocks(at + 8 * v + 1, 16 * s);
        const __m512i lo = _mm512_unpacklo_epi64(even, odd), hi = _mm512_unpackhi_epi64(even, odd);
        const Limbs m{_mm512_and_si512(lo, mask44),
                      _mm512_and_si512(_mm512_or_si512(_mm512_srli_epi64(lo, 44), _mm512_slli_epi64(hi, 20)), mask44),
                      _mm512_or_si512(_mm512_srli_epi64(hi, 24),
                                      _mm512_maskz_mov_epi64(on[v], _mm512_set1_epi64(int64_t(1) << 40)))};
        const Limbs product = reduce(w.by[v].chained_products(add(acc[v], m)));
        acc[v] = {_mm512_mask_blend_epi64(on[v], acc[v].l0, product.l0),
                  _mm512_mask_blend_epi64(on[v], acc[v].l1, product.l1),
                  _mm512_mask_blend_epi64(on[v], acc[v].l2, product.l2)};
      }
    }
    const unsigned stepped = active;
    for (int j = 0; j < kLanes; ++j) {
      if (!((stepped >> j) & 1)) continue;
      at[j] += 16 * steps;
      left[j] -= steps;
      if (left[j] == 0) {
        ++run[j];
        next_run(j);
      }
    }
  }

  // Each lane's tag: h fully carried, less p where h >= p (h + 5 reaches
  // 2^130), plus s, modulo 2^128; as the scalar code finishes a tag, lane by lane.
  using Lanes64 = uint64_t __attribute__((vector_size(64)));
  for (int v = 0; v < 2; ++v) {
    Lanes64 t[3] = {Lanes64(acc[v].l0), Lanes64(acc[v].l1), Lanes64(acc[v].l2)};
    carry_fully(t);
    Lanes64 g[3] = {t[0] + 5, t[1], t[2]};
    g[1] += g[0] >> 44;
    g[0] &= kMask44;
    g[2] += g[1] >> 44;
    g[1] &= kMask44;
    const Lanes64 use_g = 0 - (g[2] >> 42);
    g[2] &= kMask42;
    for (int i = 0; i < 3; ++i) t[i] = (t[i] & ~use_g) | (g[i] & use_g);
    const Lanes64 s0 = Lanes64(key_words(at_keys[v], 2)), s1 = Lanes64(key_words(at_keys[v], 3));
    t[0] += s0 & kMask44;
    t[1] += (((s0 >> 44) | (s1 << 20)) & kMask44) + (t[0] >> 44);
    t[0] &= kMask44;
    t[2] += (s1 >> 24) + (t[1] >> 44);
    t[1] &= kMask44;
    const __m512i low = __m512i(t[0] | (t[1] << 44)), high = __m512i((t[1] >> 20) | (t[2] << 24));
    _mm512_storeu_si512(tags[8 * v], _mm512_permutex2var_epi64(low, _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11), high));
    _mm512_storeu_si512(tags[8 * v + 4],
                        _mm512_permutex2var_epi64(low, _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15), high));
  }
  secure_zero(&w, sizeof w);
  wipe_avx512_registers();
}

}  // namespace korvel::poly1305_detail

#endif
