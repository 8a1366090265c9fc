// Desktop input through XTest on a real X server ($DISPLAY, e.g. an Xvfb): what a
// point_at costs the engine, and how long typing 100 characters takes to reach the server.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "output/linux/linux_desktop_sink.h"
#include "typing_text.h"
#include "output/linux/xtest_injector.h"

namespace korvel {
namespace {

struct XTestSink {
  XTestInjector* injector = nullptr;
  std::unique_ptr<LinuxDesktopSink> sink;
};

XTestSink open_sink(benchmark::State& state) {
  auto opened = XTestInjector::open();
  if (auto* why = std::get_if<std::string>(&opened)) {
    state.SkipWithError(("no X server: " + *why).c_str());
    return {};
  }
  auto injector = std::move(std::get<std::unique_ptr<XTestInjector>>(opened));
  XTestSink out{injector.get(), nullptr};
  out.sink = std::make_unique<LinuxDesktopSink>(std::move(injector), std::nullopt, nullptr);
  return out;
}

// The engine's side: the call returns once the request is queued for the X thread.
void BM_XTestPointAt(benchmark::State& state) {
  auto x = open_sink(state);
  if (!x.sink) return;
  double at = 0;
  for (auto _ : state) {
    x.sink->point_at(at, 0.5);
    at = at > 1 ? 0 : at + 0.001;
  }
  x.injector->drain();
}
BENCHMARK(BM_XTestPointAt);

// Queued, sent and flushed to the server, one at a time.
void BM_XTestPointAtDelivered(benchmark::State& state) {
  auto x = open_sink(state);
  if (!x.sink) return;
  double at = 0;
  for (auto _ : state) {
    x.sink->point_at(at, 0.5);
    x.injector->drain();
    at = at > 1 ? 0 : at + 0.001;
  }
}
BENCHMARK(BM_XTestPointAtDelivered)->UseRealTime();

// 100 characters from the keymap (0), or none of them on it (1: each batch of spare
// keycodes costs the two pauses that clients need to read the changed keymap).
void BM_XTestType100(benchmark::State& state) {
  auto x = open_sink(state);
  if (!x.sink) return;
  const std::string text = hundred_characters(state.range(0) == 1);
  for (auto _ : state) {
    x.sink->type_text(text);
    x.injector->drain();
  }
}
BENCHMARK(BM_XTestType100)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvel
