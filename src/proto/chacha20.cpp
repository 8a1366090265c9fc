/*
 * Produces ChaCha20 key stream, either raw or XORed over data, and picks between the portable code
 * here and the vector kernels at run time. Each public entry first builds the 16-word state with
 * setup. It then either runs block_from_state itself or passes the state to a kernel chosen by
 * kernel_for or per_nonce_kernel_for, where Fastest is resolved once per process from the CPU
 * features. Working states and blocks are wiped with secure_zero after use.
 */
#include "proto/chacha20.h"

#include <algorithm>

#include "proto/chacha20_kernels.h"
#include "proto/cpu_features.h"
#include "proto/secure_zero.h"

namespace korvel {
namespace {

// Reads the bytes as little-endian whatever the host's byte order, as the state layout needs.
uint32_t load32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void store32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// Callers pass only 7, 8, 12 or 16, so neither shift reaches 32.
uint32_t rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// Words 0–3 are fixed constants, 4–11 the key, 12 the block counter and 13–15 the nonce.
void setup(uint32_t state[16], ChaChaKey key, uint32_t counter, ChaChaNonce nonce) {
  state[0] = 0x61707865;
  state[1] = 0x3320646e;
  state[2] = 0x79622d32;
  state[3] = 0x6b206574;
  for (int i = 0; i < 8; ++i) state[4 + i] = load32(key.data() + 4 * i);
  state[12] = counter;
  for (int i = 0; i < 3; ++i) state[13 + i] = load32(nonce.data() + 4 * i);
}

// Twenty rounds over a copy of `state`, added back, serialised little-endian.
void block_from_state(const uint32_t state[16], uint8_t out[64]) {
  uint32_t x[16];
  std::copy(state, state + 16, x);
  // Ten passes of four column and four diagonal quarter rounds make the twenty rounds.
  for (int i = 0; i < 10; ++i) {
    chacha20_quarter_round(x[0], x[4], x[8], x[12]);
    chacha20_quarter_round(x[1], x[5], x[9], x[13]);
    chacha20_quarter_round(x[2], x[6], x[10], x[14]);
    chacha20_quarter_round(x[3], x[7], x[11], x[15]);
    chacha20_quarter_round(x[0], x[5], x[10], x[15]);
    chacha20_quarter_round(x[1], x[6], x[11], x[12]);
    chacha20_quarter_round(x[2], x[7], x[8], x[13]);
    chacha20_quarter_round(x[3], x[4], x[9], x[14]);
  }
  for (int i = 0; i < 16; ++i) store32(out + 4 * i, x[i] + state[i]);
  secure_zero(x, sizeof x);
}

using Kernel = void (*)(const uint32_t state[16], const uint8_t* in, uint8_t* out, size_t size);
using PerNonceKernel = void (*)(const uint32_t state[16], const uint32_t (*nonces)[3], size_t count, uint8_t* out);

// Computed once on first use; a C++ function-local static is initialised exactly once even if
// several threads call at the same time.
ChaChaKernel fastest() {
  static const ChaChaKernel best = [] {
#if defined(__x86_64__)
    if (cpu_vector_registers() == VectorRegisters::Avx512 && cpu_has_avx2()) return ChaChaKernel::Avx512;
    return cpu_has_avx2() ? ChaChaKernel::Avx2 : ChaChaKernel::Sse2;
#else
    return ChaChaKernel::Portable;
#endif
  }();
  return best;
}

Kernel kernel_for(ChaChaKernel kernel) {
  if (kernel == ChaChaKernel::Fastest) kernel = fastest();
  switch (kernel) {
#if defined(__x86_64__)
    case ChaChaKernel::Sse2: return chacha20_detail::sse2;
    case ChaChaKernel::Avx2:
    // Avx512 shares the AVX2 streaming kernel; only the per-nonce path has its own AVX-512 kernel.
    case ChaChaKernel::Avx512: return chacha20_detail::avx2;
#endif
    default: return chacha20_detail::portable;
  }
}

PerNonceKernel per_nonce_kernel_for(ChaChaKernel kernel) {
  if (kernel == ChaChaKernel::Fastest) kernel = fastest();
  switch (kernel) {
#if defined(__x86_64__)
    case ChaChaKernel::Sse2: return chacha20_detail::sse2_per_nonce;
    case ChaChaKernel::Avx2: return chacha20_detail::avx2_per_nonce;
    case ChaChaKernel::Avx512: return chacha20_detail::avx512_per_nonce;
#endif
    default: return chacha20_detail::portable_per_nonce;
  }
}

void run(ChaChaKernel kernel, ChaChaKey key, uint32_t counter, ChaChaNonce nonce, const uint8_t* in, uint8_t* out,
         size_t size) {
  // Empty spans may carry null data pointers, so no kernel is called for zero bytes.
  if (size == 0) return;  // the kernels may take null pointers for nothing
  uint32_t state[16];
  setup(state, key, counter, nonce);
  kernel_for(kernel)(state, in, out, size);
  secure_zero(state, sizeof state);
}

}  // namespace

namespace chacha20_detail {

void portable(const uint32_t start[16], const uint8_t* in, uint8_t* out, size_t size) {
  uint32_t state[16];
  uint8_t stream[64];
  std::copy(start, start + 16, state);
  // The counter goes up by one per 64-byte block. For example, 100 bytes use blocks c and c + 1,
  // with only 36 bytes taken from the second.
  for (size_t done = 0; done < size; done += 64) {
    block_from_state(state, stream);
    ++state[12];
    const size_t n = std::min<size_t>(64, size - done);
    // A null `in` is how chacha20_stream asks for the raw key stream.
    for (size_t i = 0; i < n; ++i) out[done + i] = (in ? in[done + i] : 0) ^ stream[i];
  }
  secure_zero(state, sizeof state);
  secure_zero(stream, sizeof stream);
  wipe_vector_registers();  // the compiler copies states through vector registers
}

void portable_per_nonce(const uint32_t state[16], const uint32_t (*nonces)[3], size_t count, uint8_t* out) {
  uint32_t lane[16];
  // Words 0–12 (constants, key, counter) are shared by all lanes; only the three nonce words
  // change per output block.
  std::copy(state, state + 13, lane);
  for (size_t i = 0; i < count; ++i) {
    std::copy(nonces[i], nonces[i] + 3, lane + 13);
    block_from_state(lane, out + 64 * i);
  }
  secure_zero(lane, sizeof lane);
  wipe_vector_registers();  // the compiler copies states through vector registers
}

}  // namespace chacha20_detail

// Portable comes first and is always listed; the others appear only where this CPU can run them.
std::vector<ChaChaKernel> chacha20_kernels() {
  std::vector<ChaChaKernel> kernels{ChaChaKernel::Portable};
#if defined(__x86_64__)
  kernels.push_back(ChaChaKernel::Sse2);
  if (cpu_has_avx2()) kernels.push_back(ChaChaKernel::Avx2);
  if (cpu_has_avx2() && cpu_vector_registers() == VectorRegisters::Avx512) kernels.push_back(ChaChaKernel::Avx512);
#endif
  return kernels;
}

void chacha20_quarter_round(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d) {
  a += b;
  d = rotl(d ^ a, 16);
  c += d;
  b = rotl(b ^ c, 12);
  a += b;
  d = rotl(d ^ a, 8);
  c += d;
  b = rotl(b ^ c, 7);
}

void chacha20_block(ChaChaKey key, uint32_t counter, ChaChaNonce nonce, std::span<uint8_t, 64> out) {
  uint32_t state[16];
  setup(state, key, counter, nonce);
  block_from_state(state, out.data());
  secure_zero(state, sizeof state);
  wipe_vector_registers();  // the compiler copies states through vector registers
}

void chacha20_xor(ChaChaKey key, uint32_t counter, ChaChaNonce nonce, std::span<const uint8_t> in,
                  std::span<uint8_t> out, ChaChaKernel kernel) {
  run(kernel, key, counter, nonce, in.data(), out.data(), std::min(in.size(), out.size()));
}

void chacha20_block_per_nonce(ChaChaKey key, uint32_t counter, std::span<const std::array<uint8_t, 12>> nonces,
                              std::span<std::array<uint8_t, 64>> out, ChaChaKernel kernel) {
  // A few at a time, so that the nonce words stay small on the stack.
  constexpr size_t kGroup = 32;
  uint32_t state[16];
  uint32_t words[kGroup][3];
  // The shorter span sets the count. For example, 70 nonces are done in groups of 32, 32 and 6,
  // each writing 64 bytes per nonce from out[done].
  const size_t count = std::min(nonces.size(), out.size());
  if (count == 0) return;
  // nonces[0] only fills the state; the kernel replaces the nonce words for each lane.
  setup(state, key, counter, nonces[0]);  // the nonce words are replaced lane by lane
  for (size_t done = 0; done < count; done += kGroup) {
    const size_t group = std::min(kGroup, count - done);
    for (size_t i = 0; i < group; ++i) {
      for (int w = 0; w < 3; ++w) words[i][w] = load32(nonces[done + i].data() + 4 * w);
    }
    per_nonce_kernel_for(kernel)(state, words, group, out[done].data());
  }
  secure_zero(state, sizeof state);
}

void chacha20_stream(ChaChaKey key, uint32_t counter, ChaChaNonce nonce, std::span<uint8_t> out,
                     ChaChaKernel kernel) {
  // A null input makes the kernel write the key stream itself.
  run(kernel, key, counter, nonce, nullptr, out.data(), out.size());
}

}  // namespace korvel
