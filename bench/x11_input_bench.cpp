// Desktop input through XTest on a real X server ($DISPLAY, e.g. an Xvfb): what a
// point_at costs the engine, and how long typing 100 characters takes to reach the server.
#include "desktop_sink_bench.h"
#include "output/linux/xtest_injector.h"

namespace korvel {
namespace {

void drain(XTestInjector& x) { x.drain(); }

// The engine's side: the call returns once the request is queued for the X thread.
void BM_XTestPointAt(benchmark::State& state) {
  auto x = bench_sink(state, XTestInjector::open(), "no X server: ");
  sweep_point_at(state, x, false, drain);
}
BENCHMARK(BM_XTestPointAt);

// Queued, sent and flushed to the server, one at a time.
void BM_XTestPointAtDelivered(benchmark::State& state) {
  auto x = bench_sink(state, XTestInjector::open(), "no X server: ");
  sweep_point_at(state, x, true, drain);
}
BENCHMARK(BM_XTestPointAtDelivered)->UseRealTime();

// 100 characters from the keymap (0), or none of them on it (1: each batch of spare
// keycodes costs the two pauses that clients need to read the changed keymap).
void BM_XTestType100(benchmark::State& state) {
  auto x = bench_sink(state, XTestInjector::open(), "no X server: ");
  type_hundred(state, x, drain);
}
BENCHMARK(BM_XTestType100)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvel
