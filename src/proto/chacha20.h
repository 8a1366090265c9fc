#pragma once
// The ChaCha20 stream cipher with a 96-bit nonce and 32-bit block counter (RFC 8439).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvel {

using ChaChaKey = std::span<const uint8_t, 32>;
using ChaChaNonce = std::span<const uint8_t, 12>;

// Ways to compute the key stream; every one gives the same bytes. Portable is
// plain C++ and the reference for the others; Sse2 runs four blocks at once,
// Avx2 eight; Avx512 runs sixteen blocks under as many nonces side by side
// and is Avx2 otherwise. Fastest is the quickest one this processor has.
enum class ChaChaKernel { Fastest, Portable, Sse2, Avx2, Avx512 };

// The kernels this processor can run, Portable first.
std::vector<ChaChaKernel> chacha20_kernels();

void chacha20_quarter_round(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d);

// One 64-byte key-stream block.
void chacha20_block(ChaChaKey key, uint32_t counter, ChaChaNonce nonce, std::span<uint8_t, 64> out);

// out = in XOR key stream from block `counter` on; in and out have the same
// size and may be the same memory.
void chacha20_xor(ChaChaKey key, uint32_t counter, ChaChaNonce nonce, std::span<const uint8_t> in,
                  std::span<uint8_t> out, ChaChaKernel kernel = ChaChaKernel::Fastest);

// Block `counter` under each of several nonces (out[i] for nonces[i]),
// computed side by side: the one-time keys of a batch of datagrams cost much
// less together than one at a time. Takes min(nonces.size(), out.size()).
void chacha20_block_per_nonce(ChaChaKey key, uint32_t counter, std::span<const std::array<uint8_t, 12>> nonces,
                              std::span<std::array<uint8_t, 64>> out, ChaChaKernel kernel = ChaChaKernel::Fastest);

// The key stream itself from block `counter` on, out.size() bytes.
void chacha20_stream(ChaChaKey key, uint32_t counter, ChaChaNonce nonce, std::span<uint8_t> out,
                     ChaChaKernel kernel = ChaChaKernel::Fastest);

}  // namespace korvel
