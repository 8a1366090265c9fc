#pragma once
// The Linux back end that acts on the real desktop through an injector (XTest,
// uinput, a compositor's virtual devices) and drives the virtual gamepad. When the
// desktop goes away, desktop input is printed instead until it can be reached again.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "output/gamepad.h"
#include "output/input_sink.h"
#include "output/linux/injector.h"
#include "output/pressed_keys.h"
#include "output/print_sink.h"

namespace korvel {

class LinuxDesktopSink final : public InputSink {
 public:
  // A new injector for the desktop once the old one has gone; null while it can't be reached.
  using Reopen = std::function<std::unique_ptr<Injector>()>;

  // `bus` is null when the start-up check found no way to make a pad; without `reopen`
  // a desktop that has gone stays gone.
  LinuxDesktopSink(std::unique_ptr<Injector> injector, std::optional<double> aspect, std::unique_ptr<PadBus> bus,
                   Reopen reopen = {});

  double screen_aspect() override;
  bool gamepad_ready() override;
  void move_by(int32_t dx, int32_t dy) override;
  void point_at(double x, double y) override;
  void mouse_button(bool right, bool down) override;
  void scroll(int32_t vertical, int32_t horizontal) override;
  void key_chord(uint16_t key, uint16_t mods) override;
  void key(uint16_t key, bool down) override;
  bool repeats_held_keys() override;
  void type_text(std::string_view text) override;
  void media_key(uint16_t code) override;
  void pad_button(uint16_t button, bool down) override;
  void pad_sticks(int16_t lx, int16_t ly, int16_t rx, int16_t ry) override;
  void pad_release() override;
  void pad_tick(double now) override;

  // Input event codes that `key` pressed and has not released, oldest first.
  const std::vector<uint16_t>& pressed_keys() const { return pressed_keys_.list(); }

 private:
  // Whether desktop input goes to the print back end: the desktop has gone and is not back yet.
  bool printing();

  std::unique_ptr<Injector> injector_;
  Reopen reopen_;
  std::chrono::steady_clock::time_point next_reopen_{};
  std::optional<double> aspect_;
  PressedKeys pressed_keys_;
  Gamepad gamepad_;
  PrintSink print_;  // once the desktop has gone
};

}  // namespace korvel
