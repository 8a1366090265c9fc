// Poly1305 four blocks at a time with AVX2, chosen at run time. Horner's rule
// h = (h + m_1) r^n + m_2 r^(n-1) + ... + m_n r split over four interleaved
// sequences: lane j takes the blocks j, j + 4, j + 8, ... and steps by r^4;
// at the end the lanes are multiplied by r^4, r^3, r^2, r as their place in
// the last group requires and summed. Values are kept modulo p = 2^130 - 5
// in five 26-bit limbs, where 2^130 = 5 (mod p) folds the top back.
//
// The loop is bound by the latency of one step (products, then carries), so
// it takes two groups a step: acc r^8 + x r^4 + y, where x r^4 does not wait
// for acc and one carry pass serves both products.
#if defined(__x86_64__)
#include <immintrin.h>

#include "proto/poly1305_kernels.h"
#include "proto/secure_zero.h"

// Only this file's own functions are built for AVX2, each marked, so that
// nothing shared with the rest of the program (inline library code) needs it.
#define KORVEL_AVX2 __attribute__((target("avx2")))
// The loop's values stay in registers only when its helpers are inlined.
#define KORVEL_INLINE inline __attribute__((always_inline))

namespace korvel::poly1305_detail {
namespace {

constexpr uint64_t kMask26 = 0x3ffffff;

// Five limbs of four lanes as named values, so that the loop keeps them in
// registers (arrays of vectors end up on the stack).
struct Limbs {
  __m256i l0, l1, l2, l3, l4;
};

// Four blocks, one per lane; the lanes hold the blocks in the order 0, 2, 1,
// 3, which spares a lane shuffle per group.
KORVEL_AVX2 KORVEL_INLINE Limbs load_blocks(const uint8_t* m) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + 32));
  const __m256i lo = _mm256_unpacklo_epi64(a, b);
  const __m256i hi = _mm256_unpackhi_epi64(a, b);
  const __m256i mask = _mm256_set1_epi64x(kMask26);
  return {_mm256_and_si256(lo, mask), _mm256_and_si256(_mm256_srli_epi64(lo, 26), mask),
          _mm256_and_si256(_mm256_or_si256(_mm256_srli_epi64(lo, 52), _mm256_slli_epi64(hi, 12)), mask),
          _mm256_and_si256(_mm256_srli_epi64(hi, 14), mask),
          _mm256_or_si256(_mm256_srli_epi64(hi, 40), _mm256_set1_epi64x(int64_t(1) << 24))};
}

KORVEL_AVX2 KORVEL_INLINE __m256i mul(__m256i a, __m256i b) { return _mm256_mul_epu32(a, b); }
KORVEL_AVX2 KORVEL_INLINE __m256i add(__m256i a, __m256i b) { return _mm256_add_epi64(a, b); }
KORVEL_AVX2 KORVEL_INLINE __m256i times5(__m256i v) { return add(v, _mm256_slli_epi64(v, 2)); }

KORVEL_AVX2 KORVEL_INLINE Limbs add(const Limbs& a, const Limbs& b) {
  return {add(a.l0, b.l0), add(a.l1, b.l1), add(a.l2, b.l2), add(a.l3, b.l3), add(a.l4, b.l4)};
}

// h * r lane by lane, with s = 5 r (s[0] unused), before the carries. Limbs
// of h below 2^27 + 2^11 and of r below 2^26 + 2^11 keep each product below 2^56.
KORVEL_AVX2 KORVEL_INLINE Limbs products(const Limbs& h, const __m256i r[5], const __m256i s[5]) {
  // Sums in pairs: a shorter chain of dependent additions.
  return {add(add(add(mul(h.l0, r[0]), mul(h.l1, s[4])), add(mul(h.l2, s[3]), mul(h.l3, s[2]))), mul(h.l4, s[1])),
          add(add(add(mul(h.l0, r[1]), mul(h.l1, r[0])), add(mul(h.l2, s[4]), mul(h.l3, s[3]))), mul(h.l4, s[2])),
          add(add(add(mul(h.l0, r[2]), mul(h.l1, r[1])), add(mul(h.l2, r[0]), mul(h.l3, s[4]))), mul(h.l4, s[3])),
          add(add(add(mul(h.l0, r[3]), mul(h.l1, r[2])), add(mul(h.l2, r[1]), mul(h.l3, r[0]))), mul(h.l4, s[4])),
          add(add(add(mul(h.l0, r[4]), mul(h.l1, r[3])), add(mul(h.l2, r[2]), mul(h.l3, r[1]))), mul(h.l4, r[0]))};
}

// Limbs below 2^60 (up to sixteen such products summed) come out below 2^26 + 2^11.
KORVEL_AVX2 KORVEL_INLINE Limbs carry(Limbs d) {
  // Two carry chains side by side: 0 -> 1 -> 2 -> 3 and 3 -> 4 -> 0 (times 5) -> 1.
  const __m256i mask = _mm256_set1_epi64x(kMask26);
  __m256i c0 = _mm256_srli_epi64(d.l0, 26), c3 = _mm256_srli_epi64(d.l3, 26);
  d.l0 = _mm256_and_si256(d.l0, mask);
  d.l3 = _mm256_and_si256(d.l3, mask);
  d.l1 = add(d.l1, c0);
  d.l4 = add(d.l4, c3);
  const __m256i c1 = _mm256_srli_epi64(d.l1, 26), c4 = _mm256_srli_epi64(d.l4, 26);
  d.l1 = _mm256_and_si256(d.l1, mask);
  d.l4 = _mm256_and_si256(d.l4, mask);
  d.l2 = add(d.l2, c1);
  d.l0 = add(d.l0, times5(c4));
  const __m256i c2 = _mm256_srli_epi64(d.l2, 26);
  c0 = _mm256_srli_epi64(d.l0, 26);
  d.l2 = _mm256_and_si256(d.l2, mask);
  d.l0 = _mm256_and_si256(d.l0, mask);
  d.l3 = add(d.l3, c2);
  d.l1 = add(d.l1, c0);
  c3 = _mm256_srli_epi64(d.l3, 26);
  d.l3 = _mm256_and_si256(d.l3, mask);
  d.l4 = add(d.l4, c3);
  return d;
}

KORVEL_AVX2 KORVEL_INLINE Limbs broadcast(const uint32_t limbs[5]) {
  return {_mm256_set1_epi64x(limbs[0]), _mm256_set1_epi64x(limbs[1]), _mm256_set1_epi64x(limbs[2]),
          _mm256_set1_epi64x(limbs[3]), _mm256_set1_epi64x(limbs[4])};
}

KORVEL_AVX2 KORVEL_INLINE void store(const Limbs& v, uint64_t lanes[5][4]) {
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[0]), v.l0);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[1]), v.l1);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[2]), v.l2);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[3]), v.l3);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[4]), v.l4);
}

// Lane 1 of v in every lane.
KORVEL_AVX2 KORVEL_INLINE Limbs second_lane(const Limbs& v) {
  return {_mm256_permute4x64_epi64(v.l0, 0x55), _mm256_permute4x64_epi64(v.l1, 0x55),
          _mm256_permute4x64_epi64(v.l2, 0x55), _mm256_permute4x64_epi64(v.l3, 0x55),
          _mm256_permute4x64_epi64(v.l4, 0x55)};
}

// Limb i of the powers for the last group: its lanes, in the order of blocks
// 0, 2, 1, 3, take r^4, r^2, r^3, r.
KORVEL_AVX2 KORVEL_INLINE __m256i last_group(const uint32_t powers[5][5], int i) {
  return _mm256_setr_epi64x(powers[3][i], powers[1][i], powers[2][i], powers[0][i]);
}

// A multiplier in memory, where the products read it and a wipe reaches it.
struct Multiplier {
  __m256i r[5], s[5];

  KORVEL_AVX2 KORVEL_INLINE void set(const Limbs& v) {
    r[0] = v.l0;
    r[1] = v.l1;
    r[2] = v.l2;
    r[3] = v.l3;
    r[4] = v.l4;
    for (int i = 0; i < 5; ++i) s[i] = times5(r[i]);
  }

  KORVEL_AVX2 KORVEL_INLINE Limbs products(const Limbs& h) const { return korvel::poly1305_detail::products(h, r, s); }
  KORVEL_AVX2 KORVEL_INLINE Limbs times(const Limbs& h) const { return carry(products(h)); }
};

}  // namespace

// r^2 in every lane, then r^2 times (r, r^2) side by side, then r^4 squared.
KORVEL_AVX2 void powers_of(const uint64_t r[2], uint32_t powers[5][5]) {
  powers[0][0] = uint32_t(r[0] & kMask26);
  powers[0][1] = uint32_t((r[0] >> 26) & kMask26);
  powers[0][2] = uint32_t(((r[0] >> 52) | (r[1] << 12)) & kMask26);
  powers[0][3] = uint32_t((r[1] >> 14) & kMask26);
  powers[0][4] = uint32_t(r[1] >> 40);
  struct {
    Multiplier by;
    alignas(32) uint64_t lanes[5][4];
  } w;
  const Limbs one = broadcast(powers[0]);
  w.by.set(one);
  const Limbs square = w.by.times(one);
  w.by.set({_mm256_blend_epi32(one.l0, square.l0, 0xcc), _mm256_blend_epi32(one.l1, square.l1, 0xcc),
            _mm256_blend_epi32(one.l2, square.l2, 0xcc), _mm256_blend_epi32(one.l3, square.l3, 0xcc),
            _mm256_blend_epi32(one.l4, square.l4, 0xcc)});  // r, r^2, r, r^2
  const Limbs third_fourth = w.by.times(square);       // r^3, r^4, r^3, r^4
  w.by.set(second_lane(third_fourth));
  store(square, w.lanes);
  for (int i = 0; i < 5; ++i) powers[1][i] = uint32_t(w.lanes[i][0]);
  store(third_fourth, w.lanes);
  for (int i = 0; i < 5; ++i) {
    powers[2][i] = uint32_t(w.lanes[i][0]);
    powers[3][i] = uint32_t(w.lanes[i][1]);
  }
  store(w.by.times(second_lane(third_fourth)), w.lanes);
  for (int i = 0; i < 5; ++i) powers[4][i] = uint32_t(w.lanes[i][0]);
  secure_zero(&w, sizeof w);
  wipe_vector_registers();
}

KORVEL_AVX2 void avx2_blocks(const uint32_t powers[5][5], uint64_t h[3], const uint8_t* m, size_t size) {
  struct {
    Multiplier by4, by8;  // r^4 and r^8 in every lane; at the end by4 takes the last group's powers
    alignas(32) uint64_t lanes[5][4];
  } w;
  w.by4.set(broadcast(powers[3]));
  w.by8.set(broadcast(powers[4]));

  // The accumulator joins the first block of lane 0; h[2] <= 4 keeps its top limb below 2^27.
  const Limbs start{_mm256_setr_epi64x(int64_t(h[0] & kMask26), 0, 0, 0),
                    _mm256_setr_epi64x(int64_t((h[0] >> 26) & kMask26), 0, 0, 0),
                    _mm256_setr_epi64x(int64_t(((h[0] >> 52) | (h[1] << 12)) & kMask26), 0, 0, 0),
                    _mm256_setr_epi64x(int64_t((h[1] >> 14) & kMask26), 0, 0, 0),
                    _mm256_setr_epi64x(int64_t((h[1] >> 40) | (h[2] << 24)), 0, 0, 0)};
  Limbs acc = add(load_blocks(m), start);
  for (m += 64, size -= 64; size >= 128; m += 128, size -= 128) {
    // Ten products a limb, each below 2^56: the sums stay below 2^60.
    const Limbs sum = add(w.by8.products(acc), w.by4.products(load_blocks(m)));
    acc = add(carry(sum), load_blocks(m + 64));
  }
  if (size >= 64) acc = add(w.by4.times(acc), load_blocks(m));

  w.by4.set({last_group(powers, 0), last_group(powers, 1), last_group(powers, 2), last_group(powers, 3),
             last_group(powers, 4)});
  store(w.by4.times(acc), w.lanes);

  // The sum of the lanes, limbs below 2^29, carried in full so that limbs 0 to
  // 3 are below 2^26 and the top one at most 2^26: the value is then below
  // 5 * 2^128, as the scalar code keeps it.
  uint64_t t[5];
  for (int i = 0; i < 5; ++i) t[i] = w.lanes[i][0] + w.lanes[i][1] + w.lanes[i][2] + w.lanes[i][3];
  for (int i = 0; i < 4; ++i) {
    t[i + 1] += t[i] >> 26;
    t[i] &= kMask26;
  }
  t[0] += 5 * (t[4] >> 26);
  t[4] &= kMask26;
  for (int i = 0; i < 4; ++i) {
    t[i + 1] += t[i] >> 26;
    t[i] &= kMask26;
  }
  h[0] = t[0] | (t[1] << 26) | (t[2] << 52);
  h[1] = (t[2] >> 12) | (t[3] << 14) | (t[4] << 40);
  h[2] = t[4] >> 24;
  secure_zero(&w, sizeof w);
  wipe_vector_registers();  // no copy of the accumulator or the powers left in the vector registers
}

}  // namespace korvel::poly1305_detail

#endif
