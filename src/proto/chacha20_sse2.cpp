// Four ChaCha20 blocks at once: each of the 16 state words sits in one SSE2
// register with one lane per block, so a quarter round works on four blocks.
#if defined(__x86_64__)
#include <emmintrin.h>

#include <cstring>

#include "proto/chacha20_kernels.h"
#include "proto/secure_zero.h"

namespace korvel::chacha20_detail {
namespace {

template <int N>
__m128i rotl(__m128i v) {
  return _mm_or_si128(_mm_slli_epi32(v, N), _mm_srli_epi32(v, 32 - N));
}

inline void quarter_round(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  a = _mm_add_epi32(a, b);
  d = rotl<16>(_mm_xor_si128(d, a));
  c = _mm_add_epi32(c, d);
  b = rotl<12>(_mm_xor_si128(b, c));
  a = _mm_add_epi32(a, b);
  d = rotl<8>(_mm_xor_si128(d, a));
  c = _mm_add_epi32(c, d);
  b = rotl<7>(_mm_xor_si128(b, c));
}

// Four blocks from their starting states, word i of block j in lane j of
// start[i]; out[4 * j + k] holds bytes 16k .. 16k + 15 of block j.
void four_blocks(const __m128i start[16], __m128i out[16]) {
  __m128i x[16];
  for (int i = 0; i < 16; ++i) x[i] = start[i];
  KORVEL_CHACHA20_ROUNDS(x);
  for (int i = 0; i < 16; ++i) x[i] = _mm_add_epi32(x[i], start[i]);
  // Each group of four words is a 4x4 matrix of (word, block): transpose it.
  for (int k = 0; k < 4; ++k) {
    const __m128i a0 = _mm_unpacklo_epi32(x[4 * k], x[4 * k + 1]);
    const __m128i a1 = _mm_unpacklo_epi32(x[4 * k + 2], x[4 * k + 3]);
    const __m128i a2 = _mm_unpackhi_epi32(x[4 * k], x[4 * k + 1]);
    const __m128i a3 = _mm_unpackhi_epi32(x[4 * k + 2], x[4 * k + 3]);
    out[k] = _mm_unpacklo_epi64(a0, a1);
    out[4 + k] = _mm_unpackhi_epi64(a0, a1);
    out[8 + k] = _mm_unpacklo_epi64(a2, a3);
    out[12 + k] = _mm_unpackhi_epi64(a2, a3);
  }
  secure_zero(x, sizeof x);
}

// Blocks counter .. counter + 3 of one stream.
void four_blocks(const uint32_t state[16], uint32_t counter, __m128i out[16]) {
  __m128i start[16];
  for (int i = 0; i < 16; ++i) start[i] = _mm_set1_epi32(static_cast<int>(state[i]));
  start[12] = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(counter)), _mm_set_epi32(3, 2, 1, 0));
  four_blocks(start, out);
  secure_zero(start, sizeof start);
}

// One block with its four rows in four registers: a quarter round works on
// the four columns at once, and rotating rows b, c and d lines up the diagonals.
// Too little work to fill the processor, but short: for a block or two.
void one_block(const uint32_t state[16], uint32_t counter, __m128i out[4]) {
  const __m128i start[4] = {
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(state)),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 8)),
      _mm_set_epi32(static_cast<int>(state[15]), static_cast<int>(state[14]), static_cast<int>(state[13]),
                    static_cast<int>(counter)),
  };
  __m128i a = start[0], b = start[1], c = start[2], d = start[3];
  for (int round = 0; round < 10; ++round) {
    quarter_round(a, b, c, d);
    b = _mm_shuffle_epi32(b, _MM_SHUFFLE(0, 3, 2, 1));
    c = _mm_shuffle_epi32(c, _MM_SHUFFLE(1, 0, 3, 2));
    d = _mm_shuffle_epi32(d, _MM_SHUFFLE(2, 1, 0, 3));
    quarter_round(a, b, c, d);
    b = _mm_shuffle_epi32(b, _MM_SHUFFLE(2, 1, 0, 3));
    c = _mm_shuffle_epi32(c, _MM_SHUFFLE(1, 0, 3, 2));
    d = _mm_shuffle_epi32(d, _MM_SHUFFLE(0, 3, 2, 1));
  }
  out[0] = _mm_add_epi32(a, start[0]);
  out[1] = _mm_add_epi32(b, start[1]);
  out[2] = _mm_add_epi32(c, start[2]);
  out[3] = _mm_add_epi32(d, start[3]);
}

void finish(const uint8_t* stream, const uint8_t* in, uint8_t* out, size_t size) {
  if (in) {
    for (size_t i = 0; i < size; ++i) out[i] = in[i] ^ stream[i];
  } else {
    std::memcpy(out, stream, size);
  }
}

}  // namespace

void sse2(const uint32_t state[16], const uint8_t* in, uint8_t* out, size_t size) {
  uint32_t counter = state[12];
  __m128i stream[16];
  if (size <= 128) {
    for (size_t done = 0; done < size; done += 64, ++counter) {
      one_block(state, counter, stream);
      finish(reinterpret_cast<const uint8_t*>(stream), in ? in + done : nullptr, out + done,
             size - done < 64 ? size - done : 64);
    }
    secure_zero(stream, sizeof stream);
    wipe_vector_registers();
    return;
  }
  for (; size >= 256; size -= 256, out += 256, counter += 4) {
    four_blocks(state, counter, stream);
    for (int i = 0; i < 16; ++i) {
      __m128i v = stream[i];
      if (in) v = _mm_xor_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), v);
    }
    if (in) in += 256;
  }
  if (size > 0) {
    four_blocks(state, counter, stream);
    finish(reinterpret_cast<const uint8_t*>(stream), in, out, size);
  }
  secure_zero(stream, sizeof stream);
  wipe_vector_registers();
}

void sse2_per_nonce(const uint32_t state[16], const uint32_t (*nonces)[3], size_t count, uint8_t* out) {
  __m128i start[16], stream[16];
  for (int i = 0; i < 13; ++i) start[i] = _mm_set1_epi32(static_cast<int>(state[i]));
  while (count > 0) {
    // A short group repeats its last nonce in the spare lanes, whose blocks are not kept.
    const size_t group = count < 4 ? count : 4;
    const auto lane = [&](size_t j, int i) { return static_cast<int>(nonces[j < group ? j : group - 1][i]); };
    for (int i = 0; i < 3; ++i) start[13 + i] = _mm_setr_epi32(lane(0, i), lane(1, i), lane(2, i), lane(3, i));
    four_blocks(start, stream);
    std::memcpy(out, stream, group * 64);
    nonces += group;
    out += group * 64;
    count -= group;
  }
  secure_zero(start, sizeof start);
  secure_zero(stream, sizeof stream);
  wipe_vector_registers();
}

}  // namespace korvel::chacha20_detail
#endif
