// The tray draws its icon afresh on every status or theme change.
#include <benchmark/benchmark.h>

#include "tray/mark.h"

static void BM_RenderMark(benchmark::State& state) {
  const int metric = static_cast<int>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(korvel::render_mark(metric, true, true));
  }
}
BENCHMARK(BM_RenderMark)->Arg(16)->Arg(24)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);
