// Desktop input through mutter's remote desktop session on a real mutter (its session
// bus in $DBUS_SESSION_BUS_ADDRESS, e.g. a headless mutter 43): what a point_at costs
// the engine, and how long typing 100 characters takes to be sent.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "output/linux/linux_desktop_sink.h"
#include "output/linux/mutter_injector.h"

namespace korvel {
namespace {

struct MutterSink {
  MutterInjector* injector = nullptr;
  std::unique_ptr<LinuxDesktopSink> sink;
};

MutterSink open_sink(benchmark::State& state) {
  auto opened = MutterInjector::open();
  if (auto* why = std::get_if<std::string>(&opened)) {
    state.SkipWithError(("no mutter: " + *why).c_str());
    return {};
  }
  auto injector = std::move(std::get<std::unique_ptr<MutterInjector>>(opened));
  MutterSink out{injector.get(), nullptr};
  out.sink = std::make_unique<LinuxDesktopSink>(std::move(injector), std::nullopt, nullptr);
  return out;
}

// The engine's side: the call returns once the call is queued for the bus thread.
void BM_MutterPointAt(benchmark::State& state) {
  auto m = open_sink(state);
  if (!m.sink) return;
  double at = 0;
  for (auto _ : state) {
    m.sink->point_at(at, 0.5);
    at = at > 1 ? 0 : at + 0.001;
  }
  m.injector->drain();
}
// A fixed count: millions of calls queued at once would keep mutter busy for minutes.
BENCHMARK(BM_MutterPointAt)->Iterations(20000);

// Queued, built and written to the bus, one at a time.
void BM_MutterPointAtSent(benchmark::State& state) {
  auto m = open_sink(state);
  if (!m.sink) return;
  double at = 0;
  for (auto _ : state) {
    m.sink->point_at(at, 0.5);
    m.injector->drain();
    at = at > 1 ? 0 : at + 0.001;
  }
}
BENCHMARK(BM_MutterPointAtSent)->UseRealTime();

// 100 characters on the layout (0) or none of them on it (1: Latin Extended-A, which
// mutter drops), each a keysym call down and up.
void BM_MutterType100(benchmark::State& state) {
  auto m = open_sink(state);
  if (!m.sink) return;
  std::string text;
  if (state.range(0) == 0) {
    while (text.size() < 100) text += "the quick brown fox jumps over the lazy dog, ";
    text.resize(100);
  } else {
    for (char32_t c = 0x100; c < 0x100 + 100; ++c) {
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  for (auto _ : state) {
    m.sink->type_text(text);
    m.injector->drain();
  }
}
BENCHMARK(BM_MutterType100)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvel
