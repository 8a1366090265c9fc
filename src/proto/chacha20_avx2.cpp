// Eight ChaCha20 blocks at once with AVX2, chosen at run time: each of the 16
// state words sits in one register with one lane per block. Shorter tails go
// to the four-block SSE2 loop.
#if defined(__x86_64__)
#include <immintrin.h>

#include <cstring>

#include "proto/chacha20_kernels.h"
#include "proto/secure_zero.h"

// Only this file's own functions are built for AVX2, each marked, so that
// nothing shared with the rest of the program (inline library code) needs it.
#define KORVEL_AVX2 __attribute__((target("avx2")))

namespace korvel::chacha20_detail {
namespace {

template <int N>
KORVEL_AVX2 __m256i rotl(__m256i v) {
  return _mm256_or_si256(_mm256_slli_epi32(v, N), _mm256_srli_epi32(v, 32 - N));
}

// Rotations by whole bytes are one byte shuffle.
KORVEL_AVX2 __m256i rotl16(__m256i v) {
  const __m256i order = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0, 1, 6, 7, 4,
                                         5, 10, 11, 8, 9, 14, 15, 12, 13);
  return _mm256_shuffle_epi8(v, order);
}

KORVEL_AVX2 __m256i rotl8(__m256i v) {
  const __m256i order = _mm256_setr_epi8(3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14, 3, 0, 1, 2, 7, 4, 5,
                                         6, 11, 8, 9, 10, 15, 12, 13, 14);
  return _mm256_shuffle_epi8(v, order);
}

KORVEL_AVX2 inline void quarter_round(__m256i& a, __m256i& b, __m256i& c, __m256i& d) {
  a = _mm256_add_epi32(a, b);
  d = rotl16(_mm256_xor_si256(d, a));
  c = _mm256_add_epi32(c, d);
  b = rotl<12>(_mm256_xor_si256(b, c));
  a = _mm256_add_epi32(a, b);
  d = rotl8(_mm256_xor_si256(d, a));
  c = _mm256_add_epi32(c, d);
  b = rotl<7>(_mm256_xor_si256(b, c));
}

// Eight blocks from their starting states, word i of block j in lane j of
// start[i]; out[2 * j + h] holds bytes 32h .. 32h + 31 of block j.
KORVEL_AVX2 void eight_blocks(const __m256i start[16], __m256i out[16]) {
  __m256i x[16];
  for (int i = 0; i < 16; ++i) x[i] = start[i];
  KORVEL_CHACHA20_ROUNDS(x);
  for (int i = 0; i < 16; ++i) x[i] = _mm256_add_epi32(x[i], start[i]);
  // Transposing each group of four words within the 128-bit halves gives, for
  // group k, t[k][j] = words 4k .. 4k + 3 of block j (low half) and of block j + 4 (high half).
  __m256i t[4][4];
  for (int k = 0; k < 4; ++k) {
    const __m256i a0 = _mm256_unpacklo_epi32(x[4 * k], x[4 * k + 1]);
    const __m256i a1 = _mm256_unpacklo_epi32(x[4 * k + 2], x[4 * k + 3]);
    const __m256i a2 = _mm256_unpackhi_epi32(x[4 * k], x[4 * k + 1]);
    const __m256i a3 = _mm256_unpackhi_epi32(x[4 * k + 2], x[4 * k + 3]);
    t[k][0] = _mm256_unpacklo_epi64(a0, a1);
    t[k][1] = _mm256_unpackhi_epi64(a0, a1);
    t[k][2] = _mm256_unpacklo_epi64(a2, a3);
    t[k][3] = _mm256_unpackhi_epi64(a2, a3);
  }
  // Pairs of groups make the 32-byte halves of each block.
  for (int j = 0; j < 4; ++j) {
    for (int h = 0; h < 2; ++h) {
      out[2 * j + h] = _mm256_permute2x128_si256(t[2 * h][j], t[2 * h + 1][j], 0x20);
      out[2 * (j + 4) + h] = _mm256_permute2x128_si256(t[2 * h][j], t[2 * h + 1][j], 0x31);
    }
  }
  secure_zero(x, sizeof x);
  secure_zero(t, sizeof t);
}

// Blocks counter .. counter + 7 of one stream.
KORVEL_AVX2 void eight_blocks(const uint32_t state[16], uint32_t counter, __m256i out[16]) {
  __m256i start[16];
  for (int i = 0; i < 16; ++i) start[i] = _mm256_set1_epi32(static_cast<int>(state[i]));
  start[12] = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(counter)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  eight_blocks(start, out);
  secure_zero(start, sizeof start);
}

// Two blocks side by side, one per 128-bit half, each with its four rows in
// four registers (see one_block in the SSE2 loop): for a block or two.
KORVEL_AVX2 void two_blocks(const uint32_t state[16], uint32_t counter, __m256i out[4]) {
  uint32_t rows[16];
  std::memcpy(rows, state, sizeof rows);
  rows[12] = counter;
  __m256i start[4];
  for (int r = 0; r < 4; ++r) {
    start[r] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + 4 * r)));
  }
  start[3] = _mm256_add_epi32(start[3], _mm256_setr_epi32(0, 0, 0, 0, 1, 0, 0, 0));
  secure_zero(rows, sizeof rows);
  __m256i a = start[0], b = start[1], c = start[2], d = start[3];
  for (int round = 0; round < 10; ++round) {
    quarter_round(a, b, c, d);
    b = _mm256_shuffle_epi32(b, _MM_SHUFFLE(0, 3, 2, 1));
    c = _mm256_shuffle_epi32(c, _MM_SHUFFLE(1, 0, 3, 2));
    d = _mm256_shuffle_epi32(d, _MM_SHUFFLE(2, 1, 0, 3));
    quarter_round(a, b, c, d);
    b = _mm256_shuffle_epi32(b, _MM_SHUFFLE(2, 1, 0, 3));
    c = _mm256_shuffle_epi32(c, _MM_SHUFFLE(1, 0, 3, 2));
    d = _mm256_shuffle_epi32(d, _MM_SHUFFLE(0, 3, 2, 1));
  }
  a = _mm256_add_epi32(a, start[0]);
  b = _mm256_add_epi32(b, start[1]);
  c = _mm256_add_epi32(c, start[2]);
  d = _mm256_add_epi32(d, start[3]);
  out[0] = _mm256_permute2x128_si256(a, b, 0x20);
  out[1] = _mm256_permute2x128_si256(c, d, 0x20);
  out[2] = _mm256_permute2x128_si256(a, b, 0x31);
  out[3] = _mm256_permute2x128_si256(c, d, 0x31);
}

KORVEL_AVX2 void finish(const uint8_t* stream, const uint8_t* in, uint8_t* out, size_t size) {
  if (in) {
    for (size_t i = 0; i < size; ++i) out[i] = in[i] ^ stream[i];
  } else {
    std::memcpy(out, stream, size);
  }
}

}  // namespace

KORVEL_AVX2 void avx2(const uint32_t state[16], const uint8_t* in, uint8_t* out, size_t size) {
  uint32_t counter = state[12];
  __m256i stream[16];
  if (size <= 128) {
    two_blocks(state, counter, stream);
    finish(reinterpret_cast<const uint8_t*>(stream), in, out, size);
    secure_zero(stream, sizeof stream);
    wipe_vector_registers();
    return;
  }
  for (; size >= 512; size -= 512, out += 512, counter += 8) {
    eight_blocks(state, counter, stream);
    for (int i = 0; i < 16; ++i) {
      __m256i v = stream[i];
      if (in) v = _mm256_xor_si256(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * i)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * i), v);
    }
    if (in) in += 512;
  }
  if (size > 256) {
    eight_blocks(state, counter, stream);
    finish(reinterpret_cast<const uint8_t*>(stream), in, out, size);
  } else if (size > 0) {
    uint32_t rest[16];
    std::memcpy(rest, state, sizeof rest);
    rest[12] = counter;
    sse2(rest, in, out, size);
    secure_zero(rest, sizeof rest);
  }
  secure_zero(stream, sizeof stream);
  wipe_vector_registers();
}

KORVEL_AVX2 void avx2_per_nonce(const uint32_t state[16], const uint32_t (*nonces)[3], size_t count, uint8_t* out) {
  __m256i start[16], stream[16];
  for (int i = 0; i < 13; ++i) start[i] = _mm256_set1_epi32(static_cast<int>(state[i]));
  for (; count >= 8; count -= 8, nonces += 8, out += 8 * 64) {
    for (int i = 0; i < 3; ++i) {
      start[13 + i] = _mm256_setr_epi32(static_cast<int>(nonces[0][i]), static_cast<int>(nonces[1][i]),
                                        static_cast<int>(nonces[2][i]), static_cast<int>(nonces[3][i]),
                                        static_cast<int>(nonces[4][i]), static_cast<int>(nonces[5][i]),
                                        static_cast<int>(nonces[6][i]), static_cast<int>(nonces[7][i]));
    }
    eight_blocks(start, stream);
    std::memcpy(out, stream, sizeof stream);
  }
  secure_zero(start, sizeof start);
  secure_zero(stream, sizeof stream);
  if (count > 0) sse2_per_nonce(state, nonces, count, out);
  wipe_vector_registers();
}

}  // namespace korvel::chacha20_detail

#endif
