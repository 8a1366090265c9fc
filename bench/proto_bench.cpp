// The Wi-Fi channel's per-datagram work: open (verify, decrypt) and parse.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <array>
#include <vector>

#include "proto/aead.h"
#include "proto/datagram.h"
#include "proto/frame.h"
#include "proto/poly1305.h"

namespace {

korvel::SessionKey bench_key() {
  korvel::SessionKey key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i);
  return key;
}

// A frame of the given size: header, totals, air sample, then events of filler text.
std::vector<uint8_t> frame_of_size(size_t size) {
  std::vector<uint8_t> f(7 + 18 + 8, 0);
  f[0] = 0x81;
  f[1] = 1;
  f[5] = 1;
  f[7] = 1;  // totals
  f[8] = 16;
  f[25] = 2;  // air sample
  f[26] = 6;
  while (f.size() + 2 + 19 <= size) {
    const size_t value = std::min<size_t>(255, size - f.size() - 2);
    f.push_back(4);
    f.push_back(static_cast<uint8_t>(value));
    f.insert(f.end(), 18, 0);
    f.push_back(11);
    f.insert(f.end(), value - 19, 'x');
  }
  f.resize(size, 0);
  return f;
}

std::vector<uint8_t> sealed(const std::vector<uint8_t>& frame) {
  std::vector<uint8_t> d(8 + frame.size() + 16, 0);
  d[0] = 1;
  d[4] = 7;
  const uint8_t nonce[12] = {1, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0};
  korvel::aead_seal(bench_key(), nonce, std::span(d).first(8), frame, std::span(d).subspan(8, frame.size()),
                    std::span<uint8_t, 16>(d.data() + d.size() - 16, 16));
  return d;
}

void BM_OpenDatagram(benchmark::State& state) {
  const auto key = bench_key();
  const auto datagram = sealed(frame_of_size(static_cast<size_t>(state.range(0))));
  std::vector<uint8_t> out(datagram.size());
  for (auto _ : state) benchmark::DoNotOptimize(korvel::open_datagram(key, datagram, out));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(datagram.size()));
}
BENCHMARK(BM_OpenDatagram)->Arg(40)->Arg(200)->Arg(1024)->Arg(2024);

void BM_ForgedDatagram(benchmark::State& state) {
  const auto key = bench_key();
  auto datagram = sealed(frame_of_size(static_cast<size_t>(state.range(0))));
  datagram.back() ^= 1;
  std::vector<uint8_t> out(datagram.size());
  for (auto _ : state) benchmark::DoNotOptimize(korvel::open_datagram(key, datagram, out));
}
BENCHMARK(BM_ForgedDatagram)->Arg(40)->Arg(2024);

// The authenticator alone per kernel over one message: 80 bytes is what a
// short datagram's tag covers, 2,064 a forged 2 KB one's (BM_DatagramTag
// takes them as the receive path lays them out).
void BM_Poly1305(benchmark::State& state, korvel::Poly1305Kernel kernel) {
  std::array<uint8_t, 32> key;
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(3 * i + 1);
  const std::vector<uint8_t> message(static_cast<size_t>(state.range(0)), 0xa5);
  std::array<uint8_t, 16> tag;
  for (auto _ : state) {
    korvel::poly1305(key, message, tag, kernel);
    benchmark::DoNotOptimize(tag);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(message.size()));
}
BENCHMARK_CAPTURE(BM_Poly1305, Scalar, korvel::Poly1305Kernel::Scalar)->Arg(80)->Arg(2064);
BENCHMARK_CAPTURE(BM_Poly1305, Avx2, korvel::Poly1305Kernel::Avx2)->Arg(80)->Arg(2064);
BENCHMARK_CAPTURE(BM_Poly1305, Avx512Ifma, korvel::Poly1305Kernel::Avx512Ifma)->Arg(80)->Arg(2064);
// 60 and 2,048 bytes: a forged datagram's bytes as one message, for the floor in bench/ratios.py;
// 1 MiB: the streaming rate, to set against BM_OpenSslPoly1305Stream.
BENCHMARK_CAPTURE(BM_Poly1305, Fastest, korvel::Poly1305Kernel::Fastest)->Arg(60)->Arg(80)->Arg(2048)->Arg(2064)->Arg(1 << 20);

// libsodium's own choice of Poly1305 for this processor, as a yardstick.
void BM_SodiumPoly1305(benchmark::State& state) {
  if (sodium_init() < 0) state.SkipWithError("sodium_init failed");
  std::array<uint8_t, crypto_onetimeauth_poly1305_KEYBYTES> key;
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(3 * i + 1);
  const std::vector<uint8_t> message(static_cast<size_t>(state.range(0)), 0xa5);
  std::array<uint8_t, crypto_onetimeauth_poly1305_BYTES> tag;
  for (auto _ : state) {
    crypto_onetimeauth_poly1305(tag.data(), message.data(), message.size(), key.data());
    benchmark::DoNotOptimize(tag);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(message.size()));
}
BENCHMARK(BM_SodiumPoly1305)->Arg(80)->Arg(2064);

void BM_ParseFrame(benchmark::State& state) {
  const auto frame = frame_of_size(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(korvel::parse_frame(frame));
}
BENCHMARK(BM_ParseFrame)->Arg(40)->Arg(200)->Arg(2024);

void BM_SealReply(benchmark::State& state) {
  const auto key = bench_key();
  uint32_t counter = 0;
  for (auto _ : state) benchmark::DoNotOptimize(korvel::seal_reply(key, 1, ++counter, 5, 9));
}
BENCHMARK(BM_SealReply);

}  // namespace
