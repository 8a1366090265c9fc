// Poly1305 four blocks at a time with AVX2, chosen at run time. Horner's rule
// h = (h + m_1) r^n + m_2 r^(n-1) + ... + m_n r split over four interleaved
// sequences: lane j takes the blocks j, j + 4, j + 8, ... and steps by r^4;
// at the end the lanes are multiplied by r^4, r^3, r^2, r as their place in
// the last group requires and summed. Values are kept modulo p = 2^130 - 5
// in five 26-bit limbs, where 2^130 = 5 (mod p) folds the top back.
#if defined(__x86_64__)
#include <immintrin.h>

#include "proto/poly1305_kernels.h"
#include "proto/secure_zero.h"

// Only this file's own functions are built for AVX2, each marked, so that
// nothing shared with the rest of the program (inline library code) needs it.
#define KORVEL_AVX2 __attribute__((target("avx2")))

namespace korvel::poly1305_detail {
namespace {

constexpr uint64_t kMask26 = 0x3ffffff;

// Limbs of at most 2^26 plus a little (below 2^27) in and out, so that every
// sum of five products stays below 2^59.
void multiply(const uint32_t a[5], const uint32_t b[5], uint32_t out[5]) {
  uint64_t s[5];
  for (int i = 1; i < 5; ++i) s[i] = 5 * uint64_t(b[i]);
  const uint64_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4];
  uint64_t d[5];
  d[0] = a0 * b[0] + a1 * s[4] + a2 * s[3] + a3 * s[2] + a4 * s[1];
  d[1] = a0 * b[1] + a1 * b[0] + a2 * s[4] + a3 * s[3] + a4 * s[2];
  d[2] = a0 * b[2] + a1 * b[1] + a2 * b[0] + a3 * s[4] + a4 * s[3];
  d[3] = a0 * b[3] + a1 * b[2] + a2 * b[1] + a3 * b[0] + a4 * s[4];
  d[4] = a0 * b[4] + a1 * b[3] + a2 * b[2] + a3 * b[1] + a4 * b[0];
  for (int i = 0; i < 4; ++i) {
    d[i + 1] += d[i] >> 26;
    d[i] &= kMask26;
  }
  d[0] += 5 * (d[4] >> 26);
  d[4] &= kMask26;
  d[1] += d[0] >> 26;
  d[0] &= kMask26;
  for (int i = 0; i < 5; ++i) out[i] = uint32_t(d[i]);
  secure_zero(d, sizeof d);
  secure_zero(s, sizeof s);
}

// Four blocks, one per lane, as five limbs; the lanes hold the blocks in the
// order 0, 2, 1, 3, which spares a lane shuffle per group.
KORVEL_AVX2 inline void load_blocks(const uint8_t* m, __m256i x[5]) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + 32));
  const __m256i lo = _mm256_unpacklo_epi64(a, b);
  const __m256i hi = _mm256_unpackhi_epi64(a, b);
  const __m256i mask = _mm256_set1_epi64x(kMask26);
  x[0] = _mm256_and_si256(lo, mask);
  x[1] = _mm256_and_si256(_mm256_srli_epi64(lo, 26), mask);
  x[2] = _mm256_and_si256(_mm256_or_si256(_mm256_srli_epi64(lo, 52), _mm256_slli_epi64(hi, 12)), mask);
  x[3] = _mm256_and_si256(_mm256_srli_epi64(hi, 14), mask);
  x[4] = _mm256_or_si256(_mm256_srli_epi64(hi, 40), _mm256_set1_epi64x(int64_t(1) << 24));
}

KORVEL_AVX2 inline __m256i mul(__m256i a, __m256i b) { return _mm256_mul_epu32(a, b); }
KORVEL_AVX2 inline __m256i add(__m256i a, __m256i b) { return _mm256_add_epi64(a, b); }
KORVEL_AVX2 inline __m256i times5(__m256i v) { return _mm256_add_epi64(v, _mm256_slli_epi64(v, 2)); }

// h = h * r lane by lane, with s = 5 r (s[0] unused). Limbs of h below 2^28
// and of r below 2^27 keep each sum of products below 2^60; the limbs come
// out below 2^26 + 2^9.
KORVEL_AVX2 inline void multiply(__m256i h[5], const __m256i r[5], const __m256i s[5]) {
  __m256i d0 = add(add(add(add(mul(h[0], r[0]), mul(h[1], s[4])), mul(h[2], s[3])), mul(h[3], s[2])), mul(h[4], s[1]));
  __m256i d1 = add(add(add(add(mul(h[0], r[1]), mul(h[1], r[0])), mul(h[2], s[4])), mul(h[3], s[3])), mul(h[4], s[2]));
  __m256i d2 = add(add(add(add(mul(h[0], r[2]), mul(h[1], r[1])), mul(h[2], r[0])), mul(h[3], s[4])), mul(h[4], s[3]));
  __m256i d3 = add(add(add(add(mul(h[0], r[3]), mul(h[1], r[2])), mul(h[2], r[1])), mul(h[3], r[0])), mul(h[4], s[4]));
  __m256i d4 = add(add(add(add(mul(h[0], r[4]), mul(h[1], r[3])), mul(h[2], r[2])), mul(h[3], r[1])), mul(h[4], r[0]));

  // Two carry chains side by side: 0 -> 1 -> 2 -> 3 and 3 -> 4 -> 0 (times 5) -> 1.
  const __m256i mask = _mm256_set1_epi64x(kMask26);
  __m256i c0 = _mm256_srli_epi64(d0, 26), c3 = _mm256_srli_epi64(d3, 26);
  d0 = _mm256_and_si256(d0, mask);
  d3 = _mm256_and_si256(d3, mask);
  d1 = add(d1, c0);
  d4 = add(d4, c3);
  const __m256i c1 = _mm256_srli_epi64(d1, 26), c4 = _mm256_srli_epi64(d4, 26);
  d1 = _mm256_and_si256(d1, mask);
  d4 = _mm256_and_si256(d4, mask);
  d2 = add(d2, c1);
  d0 = add(d0, times5(c4));
  const __m256i c2 = _mm256_srli_epi64(d2, 26);
  c0 = _mm256_srli_epi64(d0, 26);
  d2 = _mm256_and_si256(d2, mask);
  d0 = _mm256_and_si256(d0, mask);
  d3 = add(d3, c2);
  d1 = add(d1, c0);
  c3 = _mm256_srli_epi64(d3, 26);
  d3 = _mm256_and_si256(d3, mask);
  d4 = add(d4, c3);
  h[0] = d0;
  h[1] = d1;
  h[2] = d2;
  h[3] = d3;
  h[4] = d4;
}

KORVEL_AVX2 inline void add_into(__m256i h[5], const __m256i x[5]) {
  for (int i = 0; i < 5; ++i) h[i] = add(h[i], x[i]);
}

}  // namespace

void powers_of(const uint64_t r[2], uint32_t powers[4][5]) {
  powers[0][0] = uint32_t(r[0] & kMask26);
  powers[0][1] = uint32_t((r[0] >> 26) & kMask26);
  powers[0][2] = uint32_t(((r[0] >> 52) | (r[1] << 12)) & kMask26);
  powers[0][3] = uint32_t((r[1] >> 14) & kMask26);
  powers[0][4] = uint32_t(r[1] >> 40);
  multiply(powers[0], powers[0], powers[1]);
  multiply(powers[1], powers[0], powers[2]);
  multiply(powers[1], powers[1], powers[3]);
}

KORVEL_AVX2 void avx2_blocks(const uint32_t powers[4][5], uint64_t h[3], const uint8_t* m, size_t size) {
  __m256i r4[5], s4[5], acc[5], x[5];
  for (int i = 0; i < 5; ++i) {
    r4[i] = _mm256_set1_epi64x(powers[3][i]);
    s4[i] = times5(r4[i]);
  }

  // The accumulator joins the first block of lane 0; h[2] <= 4 keeps its top limb below 2^27.
  load_blocks(m, acc);
  __m256i start[5] = {
      _mm256_setr_epi64x(int64_t(h[0] & kMask26), 0, 0, 0),
      _mm256_setr_epi64x(int64_t((h[0] >> 26) & kMask26), 0, 0, 0),
      _mm256_setr_epi64x(int64_t(((h[0] >> 52) | (h[1] << 12)) & kMask26), 0, 0, 0),
      _mm256_setr_epi64x(int64_t((h[1] >> 14) & kMask26), 0, 0, 0),
      _mm256_setr_epi64x(int64_t((h[1] >> 40) | (h[2] << 24)), 0, 0, 0),
  };
  add_into(acc, start);
  for (m += 64, size -= 64; size >= 64; m += 64, size -= 64) {
    multiply(acc, r4, s4);
    load_blocks(m, x);
    add_into(acc, x);
  }

  // Lanes in the order of blocks 0, 2, 1, 3 of the last group take r^4, r^2, r^3, r.
  for (int i = 0; i < 5; ++i) {
    r4[i] = _mm256_setr_epi64x(powers[3][i], powers[1][i], powers[2][i], powers[0][i]);
    s4[i] = times5(r4[i]);
  }
  multiply(acc, r4, s4);

  // The sum of the lanes, limbs below 2^29, carried in full so that limbs 0 to
  // 3 are below 2^26 and the top one at most 2^26: the value is then below
  // 5 * 2^128, as the scalar code keeps it.
  alignas(32) uint64_t lanes[5][4];
  for (int i = 0; i < 5; ++i) _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[i]), acc[i]);
  uint64_t t[5];
  for (int i = 0; i < 5; ++i) t[i] = lanes[i][0] + lanes[i][1] + lanes[i][2] + lanes[i][3];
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

  secure_zero(lanes, sizeof lanes);
  secure_zero(t, sizeof t);
  secure_zero(r4, sizeof r4);
  secure_zero(s4, sizeof s4);
  secure_zero(acc, sizeof acc);
  secure_zero(x, sizeof x);
  secure_zero(start, sizeof start);
}

}  // namespace korvel::poly1305_detail

#endif
