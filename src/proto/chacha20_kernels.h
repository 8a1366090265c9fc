#pragma once
// The key-stream loops behind chacha20.h, one per instruction set. Each takes
// the 16-word starting state (counter in word 12, left unchanged) and either
// XORs `size` bytes of `in` into `out` or, with `in` null, writes the key
// stream itself. Blocks are whole except perhaps the last.
#include <cstddef>
#include <cstdint>

// The twenty rounds (ten column and diagonal pairs) over the state words
// x[0] .. x[15], with the quarter_round of the kernel's own register width.
#define KORVEL_CHACHA20_ROUNDS(x)                  \
  for (int round = 0; round < 10; ++round) {       \
    quarter_round(x[0], x[4], x[8], x[12]);        \
    quarter_round(x[1], x[5], x[9], x[13]);        \
    quarter_round(x[2], x[6], x[10], x[14]);       \
    quarter_round(x[3], x[7], x[11], x[15]);       \
    quarter_round(x[0], x[5], x[10], x[15]);       \
    quarter_round(x[1], x[6], x[11], x[12]);       \
    quarter_round(x[2], x[7], x[8], x[13]);        \
    quarter_round(x[3], x[4], x[9], x[14]);        \
  }

namespace korvel::chacha20_detail {

void portable(const uint32_t state[16], const uint8_t* in, uint8_t* out, size_t size);
#if defined(__x86_64__)
void sse2(const uint32_t state[16], const uint8_t* in, uint8_t* out, size_t size);
void avx2(const uint32_t state[16], const uint8_t* in, uint8_t* out, size_t size);
#endif

// Block state[12] under each of `count` nonces (words 13 to 15 of the state),
// side by side: 64 bytes per nonce into out.
void portable_per_nonce(const uint32_t state[16], const uint32_t (*nonces)[3], size_t count, uint8_t* out);
#if defined(__x86_64__)
void sse2_per_nonce(const uint32_t state[16], const uint32_t (*nonces)[3], size_t count, uint8_t* out);
void avx2_per_nonce(const uint32_t state[16], const uint32_t (*nonces)[3], size_t count, uint8_t* out);
void avx512_per_nonce(const uint32_t state[16], const uint32_t (*nonces)[3], size_t count, uint8_t* out);
#endif

}  // namespace korvel::chacha20_detail
