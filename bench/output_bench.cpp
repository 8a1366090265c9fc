// The desktop back end's own work per call, with the system calls counted away:
// what each sink call costs while the Engine lock is held, before SendInput.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "output/desktop_sink.h"
#include "output/text_input.h"

namespace korvel {
namespace {

struct CountingDesktop final : DesktopSystem {
  uint64_t records = 0;
  uint32_t send(std::span<const InputRecord> batch) override {
    records += batch.size();
    return static_cast<uint32_t>(batch.size());
  }
  uint16_t scan_code(uint16_t vk) override { return vk == 0x41 ? 0x1E : 0; }
  ScreenSize virtual_screen() override { return {1920, 1080}; }
};

DesktopSink make_sink() { return DesktopSink(std::make_unique<CountingDesktop>(), std::nullopt, nullptr); }

void BM_DesktopPointAt(benchmark::State& state) {
  auto sink = make_sink();
  double x = 0;
  for (auto _ : state) {
    sink.point_at(x, 0.5);
    x = x > 1 ? 0 : x + 0.001;
  }
}
BENCHMARK(BM_DesktopPointAt);

void BM_DesktopKeyChord(benchmark::State& state) {
  auto sink = make_sink();
  for (auto _ : state) sink.key_chord(0x00, 0x1F);  // four modifiers and A: ten records
}
BENCHMARK(BM_DesktopKeyChord);

void BM_DesktopKeyDownUp(benchmark::State& state) {
  auto sink = make_sink();
  for (auto _ : state) {
    sink.key(0x00, true);
    sink.key(0x00, false);
  }
}
BENCHMARK(BM_DesktopKeyDownUp);

// Text of mixed widths: ASCII, two-, three- and four-byte characters, line feeds.
void BM_TextRecords(benchmark::State& state) {
  const std::string unit = "Hello, a\xC3\xB1o \xE2\x82\xAC \xF0\x9F\x98\x80\n";
  std::string text;
  while (text.size() < static_cast<size_t>(state.range(0))) text += unit;
  for (auto _ : state) benchmark::DoNotOptimize(text_records(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TextRecords)->Arg(64)->Arg(1024)->Arg(16384);

}  // namespace
}  // namespace korvel
