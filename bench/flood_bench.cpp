// A flood of forged datagrams against the kernel's own limit: the socket's
// buffer is filled while the clock is stopped, then drained either by the
// receive loop's own pass (open, drop) or by a bare loop that only receives
// and discards. Both read in the same batches, so the difference is the work
// the receiver adds per forged datagram.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "base/log.h"
#include "net/receive_batch.h"
#include "net/udp_endpoint.h"
#include "null_sink.h"

namespace {

using namespace korvel;

// sockaddr_in for 127.0.0.1: the same bytes on Linux and Windows.
PeerAddress loopback(uint16_t port) {
  PeerAddress a;
  a.bytes = {2, 0, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port & 0xFF), 127, 0, 0, 1};
  a.length = 16;
  return a;
}

struct Flood {
  UdpEndpoint receiver = std::get<UdpEndpoint>(open_endpoint(0));
  UdpEndpoint sender = std::get<UdpEndpoint>(open_endpoint(0));
  std::vector<std::vector<uint8_t>> forgeries;

  explicit Flood(size_t size) {
    std::mt19937 random(7);
    for (int i = 0; i < 64; ++i) {
      std::vector<uint8_t> d(size);
      for (auto& b : d) b = static_cast<uint8_t>(random());
      forgeries.push_back(std::move(d));
    }
  }

  void fill(size_t count) {
    for (size_t i = 0; i < count; ++i) send_to(sender.socket, forgeries[i % forgeries.size()], loopback(receiver.port));
  }
};

// A burst that the enlarged buffer holds on any system (its size is capped by the system).
size_t burst_for(size_t size) { return size > 1000 ? 64 : 128; }

// Times `drain` taking each burst from the socket, the burst sent while the clock is stopped.
template <class Drain>
void time_bursts(benchmark::State& state, Flood& flood, size_t burst, Drain drain) {
  for (auto _ : state) {
    state.PauseTiming();
    flood.fill(burst);
    state.ResumeTiming();
    for (size_t got = 0; got < burst;) got += drain();
  }
  state.SetItemsProcessed(int64_t(state.iterations() * burst));
}

void BM_FloodReceiveLoop(benchmark::State& state) {
  LogCapture quiet;
  const size_t size = static_cast<size_t>(state.range(0));
  Flood flood(size);
  SessionKey key{};
  key[0] = 1;
  const auto engine = std::make_shared<LockedEngine>(std::make_unique<NullSink>(), key, 1.0);
  const auto start = std::chrono::steady_clock::now();
  std::vector<ReceivedDatagram> batch(kReceiveBatch);
  time_bursts(state, flood, burst_for(size),
              [&] { return receive_and_take(flood.receiver.socket, engine, start, batch); });
  if (!engine->engine.sessions.empty()) state.SkipWithError("a forgery made a session");
}
BENCHMARK(BM_FloodReceiveLoop)->Arg(60)->Arg(2048)->Iterations(2000);

void BM_FloodBareLoop(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  Flood flood(size);
  std::vector<ReceivedDatagram> batch(kReceiveBatch);
  time_bursts(state, flood, burst_for(size), [&] {
    const auto received = receive_batch(flood.receiver.socket, batch);
    benchmark::DoNotOptimize(batch.data());
    return std::holds_alternative<size_t>(received) ? std::get<size_t>(received) : size_t{1};
  });
}
BENCHMARK(BM_FloodBareLoop)->Arg(60)->Arg(2048)->Iterations(2000);

}  // namespace
