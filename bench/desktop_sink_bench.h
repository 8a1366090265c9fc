#pragma once
// What the desktop input benchmarks share: one back end behind the Linux desktop sink,
// a sweep of point_at calls, and 100 characters typed.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <variant>

#include "output/linux/linux_desktop_sink.h"

namespace korvel {

// The 100 characters that the typing benchmarks type: plain English, or Latin
// Extended-A (U+0100 to U+0163), which no US keyboard has.
inline std::string hundred_characters(bool off_us_keys) {
  std::string text;
  if (!off_us_keys) {
    while (text.size() < 100) text += "the quick brown fox jumps over the lazy dog, ";
    text.resize(100);
    return text;
  }
  for (char32_t c = 0x100; c < 0x100 + 100; ++c) {  // two UTF-8 bytes each
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
  return text;
}

template <typename Back>
struct BenchSink {
  Back* injector = nullptr;  // owned by the sink
  std::unique_ptr<LinuxDesktopSink> sink;
};

// The back end's own open result behind a sink; without one the benchmark is skipped
// with `missing` and the reason.
template <typename Back>
BenchSink<Back> bench_sink(benchmark::State& state, std::variant<std::unique_ptr<Back>, std::string> opened,
                           const std::string& missing) {
  if (auto* why = std::get_if<std::string>(&opened)) {
    state.SkipWithError((missing + *why).c_str());
    return {};
  }
  auto injector = std::move(std::get<std::unique_ptr<Back>>(opened));
  BenchSink<Back> out{injector.get(), nullptr};
  out.sink = std::make_unique<LinuxDesktopSink>(std::move(injector), std::nullopt, nullptr);
  return out;
}

// point_at across the screen; `wait` (drain or settle) after each call, or once at the
// end when only the engine's side is measured.
template <typename Back, typename Wait>
void sweep_point_at(benchmark::State& state, BenchSink<Back>& s, bool wait_each, Wait wait) {
  if (!s.sink) return;
  double at = 0;
  for (auto _ : state) {
    s.sink->point_at(at, 0.5);
    if (wait_each) wait(*s.injector);
    at = at > 1 ? 0 : at + 0.001;
  }
  if (!wait_each) wait(*s.injector);
}

// hundred_characters(range(0) == 1), each time until `wait` says it is through.
template <typename Back, typename Wait>
void type_hundred(benchmark::State& state, BenchSink<Back>& s, Wait wait) {
  if (!s.sink) return;
  const std::string text = hundred_characters(state.range(0) == 1);
  for (auto _ : state) {
    s.sink->type_text(text);
    wait(*s.injector);
  }
}

}  // namespace korvel
