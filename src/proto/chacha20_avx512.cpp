// Sixteen ChaCha20 blocks at once with AVX-512, chosen at run time, for the
// one-time keys of a batch: each of the 16 state words sits in one register
// with one lane per nonce, and rotations are single instructions. Fewer than
// sixteen nonces, and the key stream of one message, go to the AVX2 loops.
#if defined(__x86_64__)
#include "proto/avx512_intrinsics.h"

#include "proto/chacha20_kernels.h"
#include "proto/secure_zero.h"

// Only this file's own functions are built for AVX-512, each marked.
#define KORVEL_AVX512 __attribute__((target("avx512f")))

namespace korvel::chacha20_detail {
namespace {

KORVEL_AVX512 inline void quarter_round(__m512i& a, __m512i& b, __m512i& c, __m512i& d) {
  a = _mm512_add_epi32(a, b);
  d = _mm512_rol_epi32(_mm512_xor_si512(d, a), 16);
  c = _mm512_add_epi32(c, d);
  b = _mm512_rol_epi32(_mm512_xor_si512(b, c), 12);
  a = _mm512_add_epi32(a, b);
  d = _mm512_rol_epi32(_mm512_xor_si512(d, a), 8);
  c = _mm512_add_epi32(c, d);
  b = _mm512_rol_epi32(_mm512_xor_si512(b, c), 7);
}

// Sixteen blocks from their starting states, word i of block j in lane j of
// start[i], written one after the other to out.
KORVEL_AVX512 void sixteen_blocks(const __m512i start[16], uint8_t* out) {
  __m512i x[16];
  for (int i = 0; i < 16; ++i) x[i] = start[i];
  KORVEL_CHACHA20_ROUNDS(x);
  for (int i = 0; i < 16; ++i) x[i] = _mm512_add_epi32(x[i], start[i]);
  // Transposing each group of four words within the 128-bit lanes gives, for
  // group k, t[k][m] = words 4k .. 4k + 3 of block 4L + m in lane L.
  __m512i t[4][4];
  for (int k = 0; k < 4; ++k) {
    const __m512i a0 = _mm512_unpacklo_epi32(x[4 * k], x[4 * k + 1]);
    const __m512i a1 = _mm512_unpacklo_epi32(x[4 * k + 2], x[4 * k + 3]);
    const __m512i a2 = _mm512_unpackhi_epi32(x[4 * k], x[4 * k + 1]);
    const __m512i a3 = _mm512_unpackhi_epi32(x[4 * k + 2], x[4 * k + 3]);
    t[k][0] = _mm512_unpacklo_epi64(a0, a1);
    t[k][1] = _mm512_unpackhi_epi64(a0, a1);
    t[k][2] = _mm512_unpacklo_epi64(a2, a3);
    t[k][3] = _mm512_unpackhi_epi64(a2, a3);
  }
  // Then the four lanes of the four groups, as a 4 x 4 transposition of 128-bit lanes.
  for (int m = 0; m < 4; ++m) {
    const __m512i u0 = _mm512_shuffle_i32x4(t[0][m], t[1][m], 0x44);
    const __m512i u1 = _mm512_shuffle_i32x4(t[2][m], t[3][m], 0x44);
    const __m512i u2 = _mm512_shuffle_i32x4(t[0][m], t[1][m], 0xee);
    const __m512i u3 = _mm512_shuffle_i32x4(t[2][m], t[3][m], 0xee);
    _mm512_storeu_si512(out + 64 * m, _mm512_shuffle_i32x4(u0, u1, 0x88));
    _mm512_storeu_si512(out + 64 * (4 + m), _mm512_shuffle_i32x4(u0, u1, 0xdd));
    _mm512_storeu_si512(out + 64 * (8 + m), _mm512_shuffle_i32x4(u2, u3, 0x88));
    _mm512_storeu_si512(out + 64 * (12 + m), _mm512_shuffle_i32x4(u2, u3, 0xdd));
  }
  secure_zero(x, sizeof x);
  secure_zero(t, sizeof t);
}

}  // namespace

KORVEL_AVX512 void avx512_per_nonce(const uint32_t state[16], const uint32_t (*nonces)[3], size_t count,
                                    uint8_t* out) {
  __m512i start[16];
  for (int i = 0; i < 13; ++i) start[i] = _mm512_set1_epi32(static_cast<int>(state[i]));
  for (; count >= 16; count -= 16, nonces += 16, out += 16 * 64) {
    alignas(64) uint32_t words[3][16];
    for (int j = 0; j < 16; ++j) {
      for (int i = 0; i < 3; ++i) words[i][j] = nonces[j][i];
    }
    for (int i = 0; i < 3; ++i) start[13 + i] = _mm512_load_si512(words[i]);
    sixteen_blocks(start, out);
  }
  secure_zero(start, sizeof start);
  wipe_avx512_registers();
  if (count > 0) avx2_per_nonce(state, nonces, count, out);
}

}  // namespace korvel::chacha20_detail

#endif
