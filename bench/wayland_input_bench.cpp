// Desktop input on a real Wayland compositor ($WAYLAND_DISPLAY: a headless sway, or
// KWin): what a point_at costs the engine, and how long typing 100 characters takes to
// reach the compositor and be handled by it. Each back end skips where the compositor
// does not offer it.
#include "base/linux/wayland_connection.h"
#include "desktop_sink_bench.h"
#include "output/linux/kwin_injector.h"
#include "output/linux/wlroots_injector.h"

namespace korvel {
namespace {

template <typename Back>
BenchSink<Back> open_sink(benchmark::State& state) {
  auto connection = WaylandConnection::open();
  if (auto* why = std::get_if<std::string>(&connection)) {
    state.SkipWithError(("no Wayland compositor: " + *why).c_str());
    return {};
  }
  return bench_sink(state, Back::open(std::move(std::get<std::unique_ptr<WaylandConnection>>(connection))), "");
}

template <typename Back>
void settle(Back& w) { w.settle(); }

// The engine's side: the call returns once the request is queued for the Wayland thread.
template <typename Back>
void BM_WaylandPointAt(benchmark::State& state) {
  auto w = open_sink<Back>(state);
  sweep_point_at(state, w, false, [](Back& b) { b.drain(); });
}
BENCHMARK(BM_WaylandPointAt<WlrootsInjector>)->Name("BM_WlrootsPointAt");
BENCHMARK(BM_WaylandPointAt<KWinInjector>)->Name("BM_KWinPointAt");

// Queued, sent, and handled by the compositor, one at a time.
template <typename Back>
void BM_WaylandPointAtHandled(benchmark::State& state) {
  auto w = open_sink<Back>(state);
  sweep_point_at(state, w, true, settle<Back>);
}
BENCHMARK(BM_WaylandPointAtHandled<WlrootsInjector>)->Name("BM_WlrootsPointAtHandled")->UseRealTime();
BENCHMARK(BM_WaylandPointAtHandled<KWinInjector>)->Name("BM_KWinPointAtHandled")->UseRealTime();

// 100 characters of the US keys (0), or none of them there (1: U+0100 to U+0163, which
// the wlroots back end types through spare keycodes of its own keymap, uploaded twice
// per text since there are 56 of them).
template <typename Back>
void BM_WaylandType100(benchmark::State& state) {
  auto w = open_sink<Back>(state);
  type_hundred(state, w, settle<Back>);
}
BENCHMARK(BM_WaylandType100<WlrootsInjector>)->Name("BM_WlrootsType100")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaylandType100<KWinInjector>)->Name("BM_KWinType100")->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvel
