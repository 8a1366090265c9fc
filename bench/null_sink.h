/*
 * Each sink call is a no-op except point_at, and the queries give fixed answers: a 16:9 screen, a
 * ready gamepad and held keys that repeat, so the engine can run its output paths with no device
 * behind them.
 */
#pragma once
// A sink that does nothing, so benchmarks time the engine and not the output.
#include <benchmark/benchmark.h>

#include "output/input_sink.h"

namespace korvel {

class NullSink final : public InputSink {
 public:
  double screen_aspect() override { return 16.0 / 9; }
  bool gamepad_ready() override { return true; }
  void move_by(int32_t, int32_t) override {}
  // Passing the sum to DoNotOptimize keeps the computed point as an observed result, so the
  // engine's pointer maths is not optimised away as unused.
  void point_at(double x, double y) override { benchmark::DoNotOptimize(x + y); }
  void mouse_button(bool, bool) override {}
  void scroll(int32_t, int32_t) override {}
  void key_chord(uint16_t, uint16_t) override {}
  void key(uint16_t, bool) override {}
  bool repeats_held_keys() override { return true; }
  void type_text(std::string_view) override {}
  void media_key(uint16_t) override {}
  void pad_button(uint16_t, bool) override {}
  void pad_sticks(int16_t, int16_t, int16_t, int16_t) override {}
  void pad_release() override {}
};

}  // namespace korvel
