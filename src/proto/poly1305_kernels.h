#pragma once
// The vector Poly1305 loops behind poly1305.h. The AVX2 one works in five
// limbs of 26 bits so that each product fits one 32x32->64 vector multiply.
// Both hand the accumulator back in the scalar code's form: two 64-bit limbs
// and the bits above 2^128 (at most 4) in h[2].
#include <cstddef>
#include <cstdint>

namespace korvel::poly1305_detail {

#if defined(__x86_64__)
// r, r^2, r^3, r^4 and r^8, each in five 26-bit limbs, from the clamped r in two 64-bit limbs.
void powers_of(const uint64_t r[2], uint32_t powers[5][5]);

// h = (...((h + m_1) r + m_2) r + ... + m_n) r over the n = size / 16 blocks
// of m, each with 2^128 set; size is a non-zero multiple of 64.
void avx2_blocks(const uint32_t powers[5][5], uint64_t h[3], const uint8_t* m, size_t size);

// The same with AVX-512 IFMA in three limbs of 44, 44 and 42 bits: powers
// r .. r^8 and r^16, and size a non-zero multiple of 128.
void ifma_powers_of(const uint64_t r[2], uint64_t powers[9][3]);
void ifma_blocks(const uint64_t powers[9][3], uint64_t h[3], const uint8_t* m, size_t size);
// The same over groups of eight blocks that need not lie together: the group
// at first, middle_size bytes (a multiple of 128) from middle on, then the
// group at last unless it is null. Blocks of the first group whose bit in
// first_blocks is clear get no 2^128: zero blocks in front of a message whose
// h is still zero, which leave the tag alone and make the count of blocks a
// multiple of eight.
void ifma_framed_blocks(const uint64_t powers[9][3], uint64_t h[3], const uint8_t* first, unsigned first_blocks,
                        const uint8_t* middle, size_t middle_size, const uint8_t* last);

// Sixteen messages side by side, in two vectors of eight lanes, one block of
// each a step, each under its own 32-byte one-time key (null for a lane left
// out): no powers needed. A lane's blocks come from up to four runs of whole
// blocks, one after the other, each block with 2^128. tags receives each
// lane's tag.
constexpr int kLanes = 16;
struct LaneRuns {
  const uint8_t* start[4];
  size_t blocks[4];
};
void ifma_lanes(const uint8_t* const keys[kLanes], const LaneRuns runs[kLanes], uint8_t tags[kLanes][16]);
#endif

}  // namespace korvel::poly1305_detail
