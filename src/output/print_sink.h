#pragma once
// The back end of --print: one log line per action, nothing injected.
#include <cstdint>

#include "output/input_sink.h"

namespace korvel {

class PrintSink final : public InputSink {
 public:
  explicit PrintSink(double aspect) : aspect_(aspect) {}

  double screen_aspect() override { return aspect_; }
  bool gamepad_ready() override { return true; }
  void move_by(int32_t dx, int32_t dy) override;
  void point_at(double x, double y) override;
  void mouse_button(bool right, bool down) override;
  void scroll(int32_t vertical, int32_t horizontal) override;
  void key_chord(uint16_t key, uint16_t mods) override;
  void key(uint16_t key, bool down) override;
  bool repeats_held_keys() override { return true; }
  void type_text(std::string_view text) override;
  void media_key(uint16_t code) override;
  void pad_button(uint16_t button, bool down) override;
  void pad_sticks(int16_t lx, int16_t ly, int16_t rx, int16_t ry) override;
  void pad_release() override;

 private:
  // Moves, points and stick readings share one counter: the first prints, then one in thirty.
  bool sampled();

  double aspect_;
  uint64_t sample_count_ = 0;
};

}  // namespace korvel
