/*
 * Sends the remote's input to the desktop injector, or to the print sink while the injector
 * reports the desktop gone. Each desktop call first asks printing(), which also tries reopen_ at
 * most once per kReopenInterval. Keys are turned into input event codes and kept in pressed_keys_
 * so that chords can take account of modifiers the remote already holds. Gamepad calls skip that
 * check and go straight to the Gamepad.
 */
#include "output/linux/linux_desktop_sink.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "output/chord_modifiers.h"
#include "output/linux/evdev_keys.h"
#include "output/text_walk.h"

namespace korvel {
namespace {

// Used when no aspect is given and the injector reports no usable screen size.
constexpr double kDefaultAspect = 16.0 / 9.0;
// How often a desktop that has gone is looked for again, at most.
constexpr auto kReopenInterval = std::chrono::seconds(2);

// Pairs each modifier's left event code with both of its side codes; chord_modifiers reads it
// together with pressed_keys_.
const ModifierTable kChordModifiers{{
    {KEY_LEFTCTRL, {KEY_LEFTCTRL, KEY_RIGHTCTRL}},
    {KEY_LEFTSHIFT, {KEY_LEFTSHIFT, KEY_RIGHTSHIFT}},
    {KEY_LEFTALT, {KEY_LEFTALT, KEY_RIGHTALT}},
    {KEY_LEFTMETA, {KEY_LEFTMETA, KEY_RIGHTMETA}},
}};

// NaN becomes 0 and anything outside 0..1 is clamped: 1.3 gives 1.0 and -0.2 gives 0.0.
double fraction(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

// Fortieths of a notch to 120ths, saturating.
int32_t in_120ths(int64_t amount) {
  // One whole notch, 40 fortieths, becomes 120; the int64 product is clamped to the int32 range,
  // so INT32_MAX gives INT32_MAX.
  const int64_t p = amount * 3;
  return static_cast<int32_t>(
      std::clamp<int64_t>(p, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

LinuxDesktopSink::LinuxDesktopSink(std::unique_ptr<Injector> injector, std::optional<double> aspect,
                                   std::unique_ptr<PadBus> bus, Reopen reopen)
    : injector_(std::move(injector)),
      reopen_(std::move(reopen)),
      aspect_(aspect),
      gamepad_(std::move(bus)),
      print_(aspect.value_or(kDefaultAspect)) {}

// A live injector means no printing; a gone one without reopen_ prints for good; before
// next_reopen_ it prints without trying again.
bool LinuxDesktopSink::printing() {
  if (!injector_->gone()) return false;
  if (!reopen_) return true;
  const auto now = std::chrono::steady_clock::now();
  if (now < next_reopen_) return true;
  // The next attempt is scheduled before trying, so a failed reopen also waits the full interval.
  next_reopen_ = now + kReopenInterval;
  auto fresh = reopen_();
  if (!fresh) return true;
  // The desktop that went let go of every key with it.
  injector_ = std::move(fresh);
  pressed_keys_ = {};
  return false;
}

double LinuxDesktopSink::screen_aspect() {
  if (aspect_) return *aspect_;
  const auto size = injector_->screen();
  // A missing, zero or negative size falls back to 16:9.
  if (!size || size->width <= 0 || size->height <= 0) return kDefaultAspect;
  return static_cast<double>(size->width) / size->height;
}

bool LinuxDesktopSink::gamepad_ready() { return gamepad_.ready(); }

bool LinuxDesktopSink::repeats_held_keys() { return printing() || injector_->repeats_keys(); }

void LinuxDesktopSink::move_by(int32_t dx, int32_t dy) {
  if (printing()) return print_.move_by(dx, dy);
  injector_->move(dx, dy);
}

void LinuxDesktopSink::point_at(double x, double y) {
  if (printing()) return print_.point_at(x, y);
  injector_->point(fraction(x), fraction(y));
}

void LinuxDesktopSink::mouse_button(bool right, bool down) {
  if (printing()) return print_.mouse_button(right, down);
  // Buttons travel as strokes, and the injector tells them apart from keys by code.
  const KeyStroke stroke{static_cast<uint16_t>(right ? BTN_RIGHT : BTN_LEFT), down};
  injector_->strokes({&stroke, 1});
}

void LinuxDesktopSink::scroll(int32_t vertical, int32_t horizontal) {
  if (printing()) return print_.scroll(vertical, horizontal);
  // The remote's horizontal amount grows to the left.
  if (vertical != 0 || horizontal != 0) injector_->wheel(in_120ths(vertical), in_120ths(-int64_t{horizontal}));
}

void LinuxDesktopSink::key(uint16_t code, bool down) {
  if (printing()) return print_.key(code, down);
  // Modifier codes are tried before ordinary keys; an unknown code is dropped without changing
  // pressed_keys_.
  std::optional<uint16_t> event = modifier_event_code(code);
  if (!event) event = key_event_code(code);
  if (!event) return;
  pressed_keys_.set(*event, down);
  const KeyStroke stroke{*event, down};
  injector_->strokes({&stroke, 1});
}

void LinuxDesktopSink::key_chord(uint16_t key, uint16_t mods) {
  if (printing()) return print_.key_chord(key, mods);
  const Chord chord = chord_for(key, mods);
  std::optional<uint16_t> event;
  // A chord without a key taps its modifiers alone.
  if (chord.key) {
    event = key_event_code(*chord.key);
    // If the chord's key has no event code, the whole chord is dropped, modifiers included.
    if (!event) return;
  }
  const std::vector<uint16_t> modifiers = chord_modifiers(chord, pressed_keys_, kChordModifiers);
  std::vector<KeyStroke> strokes;
  for (uint16_t m : modifiers) strokes.push_back({m, true});
  if (event) {
    strokes.push_back({*event, true});
    strokes.push_back({*event, false});
  }
  // Modifiers are released in the reverse of the order they were pressed.
  for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) strokes.push_back({*m, false});
  // The chord goes to the injector as a single batch.
  if (!strokes.empty()) injector_->strokes(strokes);
}

void LinuxDesktopSink::type_text(std::string_view text) {
  if (printing()) return print_.type_text(text);
  // Text with no characters to type sends nothing.
  std::u32string characters = typed_characters(text);
  if (!characters.empty()) injector_->text(std::move(characters));
}

void LinuxDesktopSink::media_key(uint16_t code) {
  if (printing()) return print_.media_key(code);
  if (auto event = media_event_code(code)) {
    const KeyStroke strokes[] = {{*event, true}, {*event, false}};
    injector_->strokes(strokes);
  }
}

// Pad input does not depend on whether the desktop is reachable.
void LinuxDesktopSink::pad_button(uint16_t button, bool down) { gamepad_.button(button, down); }

void LinuxDesktopSink::pad_sticks(int16_t lx, int16_t ly, int16_t rx, int16_t ry) { gamepad_.sticks(lx, ly, rx, ry); }

void LinuxDesktopSink::pad_release() { gamepad_.release(); }

void LinuxDesktopSink::pad_tick(double now) { gamepad_.tick(now); }

}  // namespace korvel
