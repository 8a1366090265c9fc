// One frame of the big pointer while the find animation runs, at 200 % DPI and
// size 8 (the largest canvas), fast renderer against the plain one.
#include <benchmark/benchmark.h>

#include "pointer/sprite.h"
#include "pointer/support/render_reference.h"

namespace {

using korvel::SpriteKind;

constexpr float kSize = 8.0f;
constexpr float kScale = 2.0f;
constexpr uint32_t kColor = korvel::pack_color(255, 255, 255);

void frame_args(benchmark::internal::Benchmark* b) {
  for (SpriteKind k : {SpriteKind::None, SpriteKind::Arrow, SpriteKind::Halo, SpriteKind::Dot}) b->Arg(int(k));
  b->Unit(benchmark::kMicrosecond);
}

// Both rings on screen, the first one far out.
float find_time(benchmark::State& state) { return 0.35f + 0.001f * float(state.iterations() % 100); }

void BM_PointerFrame(benchmark::State& state) {
  const auto kind = SpriteKind(state.range(0));
  korvel::Canvas canvas;  // reused from frame to frame, as the overlay does
  for (auto _ : state) {
    korvel::render_sprite(kind, kSize, kColor, kScale, find_time(state), canvas);
    benchmark::DoNotOptimize(canvas.pixels.data());
  }
  state.counters["pixels"] = double(canvas.width) * canvas.height;
}
BENCHMARK(BM_PointerFrame)->Apply(frame_args);

void BM_PointerFramePlain(benchmark::State& state) {
  const auto kind = SpriteKind(state.range(0));
  for (auto _ : state) {
    korvel::Canvas canvas = korvel::reference::render(kind, kSize, kColor, kScale, find_time(state));
    benchmark::DoNotOptimize(canvas.pixels.data());
  }
}
BENCHMARK(BM_PointerFramePlain)->Apply(frame_args);

}  // namespace
