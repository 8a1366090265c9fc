// The Wi-Fi receive path for one datagram: open, parse and handle_frame of an
// air-pointing frame of 64 bytes, next to libsodium's ChaCha20-Poly1305 decrypt
// of the same sizes as a yardstick for the cipher alone.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/log.h"
#include "engine/engine.h"
#include "null_sink.h"
#include "proto/aead.h"
#include "proto/datagram.h"
#include "proto/frame.h"

namespace {

using namespace korvel;

constexpr uint32_t kId = 0x2A;

SessionKey bench_key() {
  SessionKey key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i + 1);
  return key;
}

void put(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// What a remote streams while air pointing: Totals, Air, one click event it
// repeats until acknowledged, and a small element of a kind the receiver skips;
// 64 bytes in all.
std::vector<uint8_t> air_frame(uint16_t seq) {
  std::vector<uint8_t> f;
  put(f, 0x80, 1);
  put(f, kId, 4);
  put(f, seq, 2);
  f.insert(f.end(), {1, 16});
  for (int32_t v : {seq * 4, -seq * 2, 0, 0}) put(f, static_cast<uint32_t>(v), 4);
  f.insert(f.end(), {2, 6});
  put(f, static_cast<uint16_t>(-300 + seq % 600), 2);
  put(f, static_cast<uint16_t>(200 - seq % 400), 2);
  put(f, static_cast<uint16_t>(seq * 11), 2);
  f.insert(f.end(), {4, 25});
  put(f, 1, 2);
  for (int i = 0; i < 16; ++i) f.push_back(0);
  f.insert(f.end(), {kClick, 0, 0, 0, 0});
  put(f, static_cast<uint16_t>(seq * 11), 2);
  f.insert(f.end(), {9, 2, 0, 0});
  return f;
}

std::vector<uint8_t> seal(const SessionKey& key, uint32_t counter, std::span<const uint8_t> frame) {
  std::vector<uint8_t> d;
  put(d, kId, 4);
  put(d, counter, 4);
  d.resize(8 + frame.size() + kTagSize);
  const uint8_t nonce[12] = {d[0], d[1], d[2], d[3], 0, 0, 0, 0, d[4], d[5], d[6], d[7]};
  aead_seal(key, nonce, std::span(d).first(8), frame, std::span(d).subspan(8, frame.size()),
            std::span<uint8_t, kTagSize>(d.data() + 8 + frame.size(), kTagSize));
  return d;
}

// Every frame sequence number once, so that each datagram is new to the engine.
const std::vector<std::vector<uint8_t>>& datagrams() {
  static const auto all = [] {
    std::vector<std::vector<uint8_t>> out;
    for (uint32_t i = 0; i < 65536; ++i) out.push_back(seal(bench_key(), i + 1, air_frame(static_cast<uint16_t>(i))));
    return out;
  }();
  return all;
}

void BM_ReceivePath(benchmark::State& state) {
  LogCapture quiet;
  const SessionKey key = bench_key();
  Engine engine(std::make_unique<NullSink>(), key, 1.0);
  const auto& all = datagrams();
  size_t i = 0;
  double now = 1.0;
  std::array<uint8_t, kMaxDatagram> buffer;
  for (auto _ : state) {
    const auto& d = all[i++ & 0xFFFF];
    const auto plaintext = open_datagram(key, d, buffer);
    const auto frame = parse_frame(*plaintext);
    engine.handle_frame(*frame, Transport::WiFi, std::nullopt, now);
    now += 1.0 / 90;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(all[0].size()));
}
BENCHMARK(BM_ReceivePath);

// The cipher alone, ours and libsodium's, on the datagram of the receive path
// (64 bytes of frame) and on a larger one.
std::vector<uint8_t> sized_datagram(size_t frame_size) {
  std::vector<uint8_t> frame = air_frame(1);
  frame.resize(frame_size, 0);
  return seal(bench_key(), 1, frame);
}

void BM_ReceiveCipher(benchmark::State& state) {
  const SessionKey key = bench_key();
  const auto d = sized_datagram(size_t(state.range(0)));
  std::array<uint8_t, kMaxDatagram> buffer;
  for (auto _ : state) benchmark::DoNotOptimize(open_datagram(key, d, buffer));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ReceiveCipher)->Arg(64)->Arg(512);

void BM_ReceiveCipherSodium(benchmark::State& state) {
  if (sodium_init() < 0) state.SkipWithError("sodium_init failed");
  const SessionKey key = bench_key();
  const auto d = sized_datagram(size_t(state.range(0)));
  const uint8_t nonce[12] = {d[0], d[1], d[2], d[3], 0, 0, 0, 0, d[4], d[5], d[6], d[7]};
  std::vector<uint8_t> plain(d.size() - kDatagramOverhead);
  for (auto _ : state) {
    unsigned long long length = 0;
    const int rc = crypto_aead_chacha20poly1305_ietf_decrypt(plain.data(), &length, nullptr, d.data() + 8,
                                                             d.size() - 8, d.data(), 8, nonce, key.data());
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(plain.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ReceiveCipherSodium)->Arg(64)->Arg(512);

// A forged datagram of 60 or 2,048 bytes (random bytes, so its tag fails): our
// check of a receive batch of 32, per datagram, and libsodium's of one, the
// yardstick for what the tag check costs in the flood ratios.
std::vector<std::vector<uint8_t>> forgeries(size_t size) {
  std::vector<std::vector<uint8_t>> out(32, std::vector<uint8_t>(size));
  uint32_t x = 1;
  for (auto& d : out) {
    for (auto& b : d) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 24);
  }
  return out;
}

void BM_ForgedBatch(benchmark::State& state) {
  const SessionKey key = bench_key();
  auto all = forgeries(size_t(state.range(0)));
  std::array<DatagramInPlace, 32> batch;
  for (auto _ : state) {
    for (size_t i = 0; i < batch.size(); ++i) batch[i] = {all[i], std::nullopt};
    open_datagrams(key, batch);
    benchmark::DoNotOptimize(batch.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations() * batch.size()));
}
BENCHMARK(BM_ForgedBatch)->Arg(60)->Arg(2048);

void BM_ForgedSodium(benchmark::State& state) {
  if (sodium_init() < 0) state.SkipWithError("sodium_init failed");
  const SessionKey key = bench_key();
  const auto all = forgeries(size_t(state.range(0)));
  std::vector<uint8_t> plain(kMaxDatagram);
  size_t i = 0;
  for (auto _ : state) {
    const auto& d = all[i++ % all.size()];
    const uint8_t nonce[12] = {d[0], d[1], d[2], d[3], 0, 0, 0, 0, d[4], d[5], d[6], d[7]};
    unsigned long long length = 0;
    const int rc = crypto_aead_chacha20poly1305_ietf_decrypt(plain.data(), &length, nullptr, d.data() + 8,
                                                             d.size() - 8, d.data(), 8, nonce, key.data());
    benchmark::DoNotOptimize(rc);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ForgedSodium)->Arg(60)->Arg(2048);

// The 31-byte reply: a 7-byte plaintext sealed, ours and libsodium's.
void BM_SealReplySodium(benchmark::State& state) {
  if (sodium_init() < 0) state.SkipWithError("sodium_init failed");
  const SessionKey key = bench_key();
  uint32_t counter = 0;
  std::array<uint8_t, kReplySize> reply{};
  for (auto _ : state) {
    ++counter;
    reply[0] = kId;
    std::memcpy(&reply[4], &counter, 4);
    const uint8_t plain[7] = {0x81, 5, 0, 9, 0, 0, 0};
    const uint8_t nonce[12] = {reply[0], reply[1], reply[2], reply[3], 1, 0, 0, 0, reply[4], reply[5], reply[6], reply[7]};
    unsigned long long tag_size = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt_detached(&reply[8], &reply[15], &tag_size, plain, 7, reply.data(), 8,
                                                       nullptr, nonce, key.data());
    benchmark::DoNotOptimize(reply.data());
  }
}
BENCHMARK(BM_SealReplySodium);

void BM_SealReplyOurs(benchmark::State& state) {
  const SessionKey key = bench_key();
  uint32_t counter = 0;
  for (auto _ : state) benchmark::DoNotOptimize(seal_reply(key, kId, ++counter, 5, 9));
}
BENCHMARK(BM_SealReplyOurs);

}  // namespace
