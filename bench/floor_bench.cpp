// What a forged datagram costs at the least in this process: the fastest
// Poly1305 over its bytes and the fastest one ChaCha20 block for its one-time
// key. OpenSSL (libcrypto, linked into the bench program only) gives the
// streaming rates of its own kernels; ours are timed on one message and on one
// block of a batch. bench/ratios.py sets the batch opening against this floor.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <array>
#include <memory>
#include <vector>

#include "proto/chacha20.h"
#include "proto/poly1305.h"

namespace {

constexpr size_t kStream = size_t(1) << 20;  // long enough that set-up per message does not count

std::array<uint8_t, 32> some_key() {
  std::array<uint8_t, 32> key;
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(5 * i + 3);
  return key;
}

// OpenSSL's Poly1305 over one long message: its rate per byte with nothing per message.
void BM_OpenSslPoly1305Stream(benchmark::State& state) {
  const auto key = some_key();
  const std::vector<uint8_t> message(kStream, 0x5a);
  std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "POLY1305", nullptr), EVP_MAC_free);
  if (!mac) {
    state.SkipWithError("no Poly1305 in libcrypto");
    return;
  }
  std::array<uint8_t, 16> tag;
  for (auto _ : state) {
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(EVP_MAC_CTX_new(mac.get()), EVP_MAC_CTX_free);
    size_t size = 0;
    if (!EVP_MAC_init(ctx.get(), key.data(), key.size(), nullptr) ||
        !EVP_MAC_update(ctx.get(), message.data(), message.size()) ||
        !EVP_MAC_final(ctx.get(), tag.data(), &size, tag.size())) {
      state.SkipWithError("Poly1305 failed");
      return;
    }
    benchmark::DoNotOptimize(tag);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kStream));
}
BENCHMARK(BM_OpenSslPoly1305Stream);

// OpenSSL's ChaCha20 key stream over one long message: the least a block costs it.
void BM_OpenSslChaCha20Stream(benchmark::State& state) {
  const auto key = some_key();
  const std::array<uint8_t, 16> counter_and_nonce{};
  std::vector<uint8_t> data(kStream, 0), out(kStream);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  for (auto _ : state) {
    int size = 0;
    if (!EVP_EncryptInit_ex(ctx.get(), EVP_chacha20(), nullptr, key.data(), counter_and_nonce.data()) ||
        !EVP_EncryptUpdate(ctx.get(), out.data(), &size, data.data(), int(data.size()))) {
      state.SkipWithError("ChaCha20 failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kStream));
}
BENCHMARK(BM_OpenSslChaCha20Stream);

// Our one-time keys of a receive batch: 32 blocks under 32 nonces.
void BM_ChaCha20BlockPerNonce(benchmark::State& state) {
  const auto key = some_key();
  std::vector<std::array<uint8_t, 12>> nonces(size_t(state.range(0)));
  for (size_t i = 0; i < nonces.size(); ++i) nonces[i] = {uint8_t(i), 0, 0, 0, 0, 0, 0, 0, uint8_t(i * 7), 0, 0, 0};
  std::vector<std::array<uint8_t, 64>> blocks(nonces.size());
  for (auto _ : state) {
    korvel::chacha20_block_per_nonce(key, 0, nonces, blocks);
    benchmark::DoNotOptimize(blocks.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ChaCha20BlockPerNonce)->Arg(32);

// The tag of a large datagram as the receive path computes it: the 8-byte
// header and the ciphertext each padded to 16 bytes, then the lengths, all of
// it in the vector loop (BM_Poly1305 takes one message of as many bytes).
void BM_DatagramTag(benchmark::State& state) {
  const auto key = some_key();
  const std::vector<uint8_t> datagram(size_t(state.range(0)), 0xa5);
  const auto header = std::span(datagram).first(8);
  const auto ciphertext = std::span(datagram).subspan(8, datagram.size() - 8 - 16);
  const std::array<uint8_t, 16> lengths{8, 0, 0, 0, 0, 0, 0, 0, uint8_t(ciphertext.size()), uint8_t(ciphertext.size() >> 8)};
  std::array<uint8_t, 16> tag;
  for (auto _ : state) {
    korvel::Poly1305::layout_tag(key, header, ciphertext, lengths, tag);
    benchmark::DoNotOptimize(tag);
  }
}
BENCHMARK(BM_DatagramTag)->Arg(2048);

}  // namespace
