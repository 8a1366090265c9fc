// The engine's per-frame and per-tick cost, with a sink that does nothing.
#include <benchmark/benchmark.h>

#include "base/log.h"
#include "engine/engine.h"
#include "null_sink.h"

namespace korvel {
namespace {

constexpr double kFramePeriod = 1.0 / 120;  // a phone sends about 120 frames a second

std::vector<uint8_t> args(uint8_t command, uint16_t a, uint16_t b) {
  return {command, uint8_t(a), uint8_t(a >> 8), uint8_t(b), uint8_t(b >> 8)};
}

// A steering session with its first frame behind it.
Engine steering_engine() {
  Engine engine(std::make_unique<NullSink>(), SessionKey{}, 1.0);
  Frame first{.session_id = 0x2A, .seq = 0, .totals = Totals{}};
  first.events.push_back(Event{.seq = 0, .payload = args(kRest, 0, 0)});
  engine.handle_frame(first, Transport::WiFi, std::nullopt, 0.0);
  return engine;
}

// Totals and an air sample: what an air-pointing remote sends 120 times a second.
void BM_HandleFrameAirPointing(benchmark::State& state) {
  LogCapture log;  // the new-session lines
  Engine engine = steering_engine();
  Frame frame{.session_id = 0x2A, .totals = Totals{}, .air = AirSample{}};
  uint32_t n = 0;
  for (auto _ : state) {
    ++n;
    frame.seq = static_cast<uint16_t>(n);
    frame.totals->pointer_x = static_cast<int32_t>(n * 3);
    frame.air->yaw = static_cast<int16_t>(n % 2000);
    frame.air->pitch = static_cast<int16_t>(-(n % 1000));
    frame.air->time_ms = static_cast<uint16_t>(n * 8);
    engine.handle_frame(frame, Transport::WiFi, std::nullopt, n * kFramePeriod);
  }
}
BENCHMARK(BM_HandleFrameAirPointing);

// Three events (a chord, a media key, a button change) plus totals.
void BM_HandleFrameThreeEvents(benchmark::State& state) {
  LogCapture log;
  Engine engine = steering_engine();
  Frame frame{.session_id = 0x2A, .totals = Totals{}};
  frame.events = {Event{.payload = args(kKeyChord, 0x30, 1)}, Event{.payload = args(kMedia, 16, 0)},
                  Event{.payload = args(kButton, 0, 1)}};
  uint32_t n = 0;
  for (auto _ : state) {
    ++n;
    frame.seq = static_cast<uint16_t>(n);
    for (size_t i = 0; i < 3; ++i) {
      frame.events[i].seq = static_cast<uint16_t>(n * 3 + i);
      frame.events[i].totals.pointer_x = static_cast<int32_t>(n * 4);
    }
    frame.events[2].payload[3] = static_cast<uint8_t>(n & 1);  // down, then up
    frame.totals->pointer_x = static_cast<int32_t>(n * 4);
    engine.handle_frame(frame, Transport::WiFi, std::nullopt, n * kFramePeriod);
  }
}
BENCHMARK(BM_HandleFrameThreeEvents);

// A busy tick: motion to spread, scroll to step and a glide towards a live air target.
void BM_TickStepBusy(benchmark::State& state) {
  LogCapture log;  // the new-session lines and the once-a-second rate line
  LockedEngine locked(std::make_unique<NullSink>(), SessionKey{}, 1.0);
  Engine& engine = locked.engine;
  Frame first{.session_id = 0x2A, .seq = 0, .air = AirSample{}};
  first.events.push_back(Event{.seq = 0, .payload = args(kRest, 0, 0)});
  engine.handle_frame(first, Transport::WiFi, std::nullopt, 0.0);
  uint64_t n = 0;
  for (auto _ : state) {
    ++n;
    const double u = n * 0.004166;
    engine.last_air_time = u;  // keeps air pointing and the session live without frames
    engine.sessions.at(0x2A).last_seen = u;
    engine.air_target = Point{n % 2 ? 100.0 : 1800.0, n % 2 ? 100.0 : 1000.0};
    engine.move_pending = {40, -20};
    engine.scroll_pending = {6, 0};
    benchmark::DoNotOptimize(tick_step(locked, u));
  }
}
BENCHMARK(BM_TickStepBusy);

}  // namespace
}  // namespace korvel
