#pragma once
// The one interface through which the engine acts on the desktop.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

struct Chord {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool meta = false;
  std::optional<uint16_t> key;
  friend bool operator==(const Chord&, const Chord&) = default;
};

// The mapping both back ends share from (remote key, modifier bits) to a chord.
Chord chord_for(uint16_t key, uint16_t mods);
// "Chord { ctrl: true, shift: false, alt: false, meta: false, key: Some(8) }"
std::string chord_debug_text(const Chord& chord);

class InputSink {
 public:
  virtual ~InputSink() = default;
  virtual double screen_aspect() = 0;
  virtual bool gamepad_ready() = 0;
  virtual void move_by(int32_t dx, int32_t dy) = 0;
  virtual void point_at(double x, double y) = 0;
  virtual void mouse_button(bool right, bool down) = 0;
  virtual void scroll(int32_t vertical, int32_t horizontal) = 0;
  virtual void key_chord(uint16_t key, uint16_t mods) = 0;
  virtual void key(uint16_t key, bool down) = 0;
  virtual bool repeats_held_keys() = 0;
  virtual void type_text(std::string_view text) = 0;
  virtual void media_key(uint16_t code) = 0;
  virtual void pad_button(uint16_t button, bool down) = 0;
  virtual void pad_sticks(int16_t lx, int16_t ly, int16_t rx, int16_t ry) = 0;
  virtual void pad_release() = 0;
  // The engine's clock on every tick once the pad has been used, for a back
  // end whose pad has output to pace (a new uinput pad settles first).
  virtual void pad_tick(double /*now*/) {}
};

}  // namespace korvel
