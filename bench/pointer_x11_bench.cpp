// One pass of the big pointer's overlay on a real X server (DISPLAY) at 200 %
// scale and size 8: with the find rings running, each pass renders the sprite,
// puts the image into the window and moves it; without them, a pointer that
// moves every pass only moves the window.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <variant>

#include "pointer/linux/x11_connection.h"
#include "pointer/linux/x11_overlay.h"
#include "pointer/overlay.h"
#include "pointer_pass_bench.h"

namespace {

using korvel::OverlaySystem;

// The real overlay, except that the pass ends with a round trip instead of the
// frame's sleep (so the server's share is in the time) and the scale is fixed.
class Measured final : public OverlaySystem {
 public:
  explicit Measured(OverlaySystem& inner) : inner_(inner) {}
  std::chrono::steady_clock::time_point now() override { return inner_.now(); }
  void pump_messages() override { inner_.pump_messages(); }
  void wait_for_change(const korvel::PointerShared& s, std::chrono::milliseconds l) override {
    inner_.wait_for_change(s, l);
  }
  void sleep_until(std::chrono::steady_clock::time_point) override {
    inner_.sleep_until({});                   // flushes the requests; the moment has passed
    benchmark::DoNotOptimize(inner_.cursor_position());  // a round trip: the server has done them
  }
  // The real query, then a position that moves one pixel each pass.
  std::optional<korvel::ScreenPoint> cursor_position() override {
    if (!inner_.cursor_position()) return std::nullopt;
    step_ = (step_ + 1) % 400;
    return korvel::ScreenPoint{500 + step_, 400};
  }
  float dpi_scale_at(korvel::ScreenPoint) override { return 2.0f; }
  void set_cursor_hidden(bool) override {}
  bool load_sprite(const korvel::Canvas& c) override { return inner_.load_sprite(c); }
  void update_sprite(korvel::ScreenPoint p, uint32_t w, uint32_t h, uint8_t a) override {
    inner_.update_sprite(p, w, h, a);
  }
  void show_sprite() override { inner_.show_sprite(); }
  void hide_sprite() override { inner_.hide_sprite(); }
  korvel::ScreenRect virtual_screen() override { return inner_.virtual_screen(); }
  void set_dim_alpha(uint8_t a) override { inner_.set_dim_alpha(a); }
  void place_dim(korvel::ScreenRect s) override { inner_.place_dim(s); }
  void cut_dim_hole(korvel::ScreenRect s, korvel::ScreenPoint c, int32_t r) override { inner_.cut_dim_hole(s, c, r); }
  void show_dim() override { inner_.show_dim(); }
  void hide_dim() override { inner_.hide_dim(); }
  void raise_windows() override { inner_.raise_windows(); }

 private:
  OverlaySystem& inner_;
  int32_t step_ = 0;
};

// Arguments: the style, and whether the find rings run.
void BM_PointerPassX11(benchmark::State& state) {
  const bool finding = state.range(1) != 0;
  const char* name = std::getenv("DISPLAY");
  auto connection = name != nullptr ? korvel::X11Connection::open(name) : nullptr;
  if (!connection) {
    state.SkipWithError("needs an X server (DISPLAY)");
    return;
  }
  auto made = korvel::make_x11_overlay(std::move(connection));
  if (auto* reason = std::get_if<std::string>(&made)) {
    state.SkipWithError(reason->c_str());
    return;
  }
  Measured system(*std::get<std::unique_ptr<OverlaySystem>>(made));
  korvel::PointerPasses passes(system, korvel::PointerStyle(state.range(0)), finding);
  for (auto _ : state) passes.run();
}
// A fixed count, so that tools/measure/pointer-x11 can share out the X server's CPU time per pass.
BENCHMARK(BM_PointerPassX11)
    ->Args({0, 1})
    ->Args({3, 1})
    ->Args({3, 0})
    ->Iterations(600)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
