// Desktop input through mutter's remote desktop session on a real mutter (its session
// bus in $DBUS_SESSION_BUS_ADDRESS, e.g. a headless mutter 43): what a point_at costs
// the engine, and how long typing 100 characters takes to be sent.
#include "desktop_sink_bench.h"
#include "output/linux/mutter_injector.h"

namespace korvel {
namespace {

void drain(MutterInjector& m) { m.drain(); }

// The engine's side: the call returns once the call is queued for the bus thread.
void BM_MutterPointAt(benchmark::State& state) {
  auto m = bench_sink(state, MutterInjector::open(), "no mutter: ");
  sweep_point_at(state, m, false, drain);
}
// A fixed count: millions of calls queued at once would keep mutter busy for minutes.
BENCHMARK(BM_MutterPointAt)->Iterations(20000);

// Queued, built and written to the bus, one at a time.
void BM_MutterPointAtSent(benchmark::State& state) {
  auto m = bench_sink(state, MutterInjector::open(), "no mutter: ");
  sweep_point_at(state, m, true, drain);
}
BENCHMARK(BM_MutterPointAtSent)->UseRealTime();

// 100 characters on the layout (0) or none of them on it (1: Latin Extended-A, which
// the layout lacks), each a keysym call down and up or a paste.
void BM_MutterType100(benchmark::State& state) {
  auto m = bench_sink(state, MutterInjector::open(), "no mutter: ");
  type_hundred(state, m, drain);
}
BENCHMARK(BM_MutterType100)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvel
