/*
 * Turns each Injector call into a batch of input events ending in SYN_REPORT and writes it to one
 * of three uinput ports. Absolute positions go to the pointer; relative motion, wheel and mouse
 * buttons go to the mouse; keys and typed text go to the keyboard. Keys are routed through the
 * session's current layout, and text becomes taps with Shift or level-3 keys around them. Refused
 * writes are dropped, and only the first refusal is logged.
 */
#include "output/linux/uinput_injector.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "base/log.h"
#include "output/linux/uinput_device.h"
#include "output/text_walk.h"

namespace korvel {
namespace {

// Maps a fraction of the desktop onto the pointer's 0..65535 axis: 0.5 gives 32767.5, which lround
// rounds to 32768.
int32_t axis(double fraction) { return static_cast<int32_t>(std::lround(fraction * 65535.0)); }

void key_events(std::vector<input_event>& out, uint16_t code, bool down) {
  out.push_back(make_event(EV_KEY, code, down ? 1 : 0));
  // Each key change gets its own SYN_REPORT, so a modifier press is a complete frame before the
  // key it modifies.
  out.push_back(make_event(EV_SYN, SYN_REPORT, 0));
}

int32_t clamp_notches(int64_t n) {
  // The carried notch count is 64-bit; it is clamped into the 32-bit event value.
  return static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

}  // namespace

UinputInjector::UinputInjector(std::unique_ptr<UinputPort> pointer, std::unique_ptr<UinputPort> mouse,
                               std::unique_ptr<UinputPort> keyboard, std::unique_ptr<SessionView> session)
    : pointer_(std::move(pointer)), mouse_(std::move(mouse)), keyboard_(std::move(keyboard)),
      session_(std::move(session)) {}

std::variant<std::unique_ptr<UinputInjector>, int> UinputInjector::open(std::unique_ptr<SessionView> session) {
  // If an open or a creation fails, the errno is returned and ports already opened close with the
  // array, which removes their devices.
  std::unique_ptr<UinputPort> ports[3];
  const DeviceSetup setups[3] = {pointer_setup(), mouse_setup(), keyboard_setup()};
  for (int i = 0; i < 3; ++i) {
    auto opened = open_uinput();
    if (auto* error = std::get_if<int>(&opened)) return *error;
    ports[i] = std::move(std::get<std::unique_ptr<UinputPort>>(opened));
    if (const int error = create_device(*ports[i], setups[i])) return error;
  }
  return std::make_unique<UinputInjector>(std::move(ports[0]), std::move(ports[1]), std::move(ports[2]),
                                          std::move(session));
}

void UinputInjector::send(UinputPort& port, std::vector<input_event> events) {
  const int error = port.write_events(events);
  // The flag is never reset, so only the first refusal is logged; a refused batch is simply lost.
  if (error != 0 && !logged_write_) {
    logged_write_ = true;
    log_line("Desktop input: a uinput device refused events (" + std::string(std::strerror(error)) + " (" +
             std::to_string(error) + ")). Going on; later refusals are not logged.");
  }
}

void UinputInjector::point(double x, double y) {
  send(*pointer_, {make_event(EV_ABS, ABS_X, axis(x)), make_event(EV_ABS, ABS_Y, axis(y)),
                   make_event(EV_SYN, SYN_REPORT, 0)});
}

void UinputInjector::move(int32_t dx, int32_t dy) {
  std::vector<input_event> events;
  // Zero axes are left out, and a move of (0, 0) sends nothing, not even a SYN_REPORT.
  if (dx != 0) events.push_back(make_event(EV_REL, REL_X, dx));
  if (dy != 0) events.push_back(make_event(EV_REL, REL_Y, dy));
  if (events.empty()) return;
  events.push_back(make_event(EV_SYN, SYN_REPORT, 0));
  send(*mouse_, std::move(events));
}

void UinputInjector::strokes(std::span<const KeyStroke> strokes) {
  std::vector<input_event> buttons, keys;
  // The layout is read once, so a whole batch uses the same one.
  const KeymapLookup* layout = session_->layout();
  for (const KeyStroke& stroke : strokes) {
    // uinput keys are positions: the desktop's layout decides what they type.
    const KeyStroke s = layout ? routes_.route(*layout, stroke) : stroke;
    // Mouse buttons and keys go to different devices, and the buttons' write is sent before the
    // keys' write.
    key_events(is_mouse_button(s.code) ? buttons : keys, s.code, s.down);
  }
  if (!buttons.empty()) send(*mouse_, std::move(buttons));
  if (!keys.empty()) send(*keyboard_, std::move(keys));
}

void UinputInjector::wheel(int32_t vertical, int32_t horizontal) {
  // Applications that read only whole notches get them from the carried remainder.
  std::vector<input_event> events;
  if (vertical != 0) {
    events.push_back(make_event(EV_REL, REL_WHEEL_HI_RES, vertical));
    // The high-resolution value always goes out; a whole REL_WHEEL step follows only when the
    // carry returns a nonzero count.
    if (const int64_t n = vertical_.notches(vertical)) events.push_back(make_event(EV_REL, REL_WHEEL, clamp_notches(n)));
  }
  if (horizontal != 0) {
    events.push_back(make_event(EV_REL, REL_HWHEEL_HI_RES, horizontal));
    if (const int64_t n = horizontal_.notches(horizontal)) {
      events.push_back(make_event(EV_REL, REL_HWHEEL, clamp_notches(n)));
    }
  }
  if (events.empty()) return;
  events.push_back(make_event(EV_SYN, SYN_REPORT, 0));
  send(*mouse_, std::move(events));
}

void UinputInjector::text(std::u32string characters) {
  const KeymapLookup* layout = session_->layout();
  std::vector<input_event> events;
  std::set<char32_t> missing;
  for (const char32_t c : characters) {
    // Without a layout every character counts as missing and is skipped.
    const auto tap = layout ? layout->tap_for(c) : std::nullopt;
    if (!tap) {
      // Logs each missing character once per call, however often it repeats.
      if (missing.insert(c).second) {
        log_line("Desktop input: " + code_point_name(c) + " is not on the keyboard layout of " + session_->source() +
                 ", so uinput can't type it; skipped.");
      }
      continue;
    }
    // A modifier is used only if the layout has that key; otherwise the key is tapped without it.
    const auto shift = tap->shift ? layout->shift_code() : std::nullopt;
    const auto level3 = tap->level3 ? layout->level3_code() : std::nullopt;
    // Modifiers go down outside-in and come up in reverse: Shift, level 3, key down, key up, level
    // 3 up, Shift up.
    if (shift) key_events(events, *shift, true);
    if (level3) key_events(events, *level3, true);
    key_events(events, tap->code, true);
    key_events(events, tap->code, false);
    if (level3) key_events(events, *level3, false);
    if (shift) key_events(events, *shift, false);
  }
  // The whole text goes out in a single write.
  if (!events.empty()) send(*keyboard_, std::move(events));
}

}  // namespace korvel
