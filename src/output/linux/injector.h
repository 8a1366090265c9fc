#pragma once
// What a Linux desktop back end (XTest, uinput, a compositor's virtual devices) is asked to do, in input event
// codes. The sink above it keeps the shared rules; an injector only delivers.
#include <linux/input-event-codes.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "output/desktop_system.h"

namespace korvel {

struct KeyStroke {
  uint16_t code = 0;  // input event code (KEY_*, BTN_*)
  bool down = false;
  friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

// Mouse buttons (BTN_LEFT, BTN_RIGHT) as opposed to keys.
inline bool is_mouse_button(uint16_t code) { return code >= BTN_MISC && code < KEY_OK; }

class Injector {
 public:
  virtual ~Injector() = default;
  // The whole desktop in pixels, when the back end can tell.
  virtual std::optional<ScreenSize> screen() = 0;
  // Fractions of the whole desktop, already clamped to 0..1.
  virtual void point(double x, double y) = 0;
  virtual void move(int32_t dx, int32_t dy) = 0;
  // Keys and mouse buttons, pressed and released in this order.
  virtual void strokes(std::span<const KeyStroke> strokes) = 0;
  // In 120ths of a notch; vertical positive away from the user, horizontal positive to the right.
  virtual void wheel(int32_t vertical, int32_t horizontal) = 0;
  // Characters to type; a line feed is Return.
  virtual void text(std::u32string characters) = 0;
  // Whether the desktop repeats a held key itself (Wayland clients do), so the engine must not.
  virtual bool repeats_keys() const { return false; }
  // Whether the desktop has gone for good (the compositor ended): the sink prints instead.
  virtual bool gone() const { return false; }
};

}  // namespace korvel
