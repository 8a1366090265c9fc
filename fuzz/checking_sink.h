#pragma once
// A sink for the engine fuzz targets: keeps track of what is held down and
// stops the run (abort) on any call that breaks the sink's contract.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string_view>

#include "output/input_sink.h"

namespace korvel::fuzzing {

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

class CheckingSink final : public InputSink {
 public:
  explicit CheckingSink(double aspect) : aspect_(aspect) {}

  int left_down = 0;   // presses not yet let go (a drag and a held button may overlap)
  int right_down = 0;
  std::set<uint16_t> keys_down;
  std::set<uint16_t> pad_down;
  bool repeats = false;

  bool nothing_held() const { return left_down == 0 && right_down == 0 && keys_down.empty() && pad_down.empty(); }

  double screen_aspect() override { return aspect_; }
  bool gamepad_ready() override { return true; }
  void move_by(int32_t, int32_t) override {}
  void point_at(double x, double y) override {
    check(std::isfinite(x) && std::isfinite(y), "point_at got a value that is not finite");
    check(x >= 0 && x <= 1 && y >= 0 && y <= 1, "point_at outside 0..1");
  }
  void mouse_button(bool right, bool down) override {
    int& count = right ? right_down : left_down;
    if (down) {
      count += 1;
    } else {
      check(count > 0, "mouse button up without a down");
      count -= 1;
    }
  }
  void scroll(int32_t, int32_t) override {}
  void key_chord(uint16_t, uint16_t) override {}
  void key(uint16_t code, bool down) override {
    if (down) {
      keys_down.insert(code);  // repeats press a held key again
    } else {
      check(keys_down.erase(code) == 1, "key up for a key that is not down");
    }
  }
  bool repeats_held_keys() override { return repeats; }
  void type_text(std::string_view) override {}
  void media_key(uint16_t) override {}
  void pad_button(uint16_t button, bool down) override {
    if (down) {
      pad_down.insert(button);
    } else {
      pad_down.erase(button);
    }
  }
  void pad_sticks(int16_t, int16_t, int16_t, int16_t) override {}
  void pad_release() override { pad_down.clear(); }

 private:
  double aspect_;
};

}  // namespace korvel::fuzzing
