/*
 * Turns the input sink's calls into input records for the desktop system and passes the gamepad
 * calls to the pad bus. key records each press in pressed_keys_, and key_chord consults it so that
 * it neither presses nor releases a modifier the remote already holds. The screen aspect is the
 * given value, or else the virtual screen's. Each call sends its records in one batch.
 */
#include "output/desktop_sink.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "output/chord_modifiers.h"
#include "output/key_tables.h"
#include "output/text_input.h"

namespace korvel {
namespace {

// Used when the virtual screen reports no positive size.
constexpr double kDefaultAspect = 16.0 / 9.0;
const ModifierTable kChordModifiers{{
    {0x11, {0x11, 0xA2, 0xA3}},  // VK_CONTROL
    {0x10, {0x10, 0xA0, 0xA1}},  // VK_SHIFT
    {0x12, {0x12, 0xA4, 0xA5}},  // VK_MENU
    {0x5B, {0x5B, 0x5C}},        // VK_LWIN
}};

// A fraction of the desktop in the 0..65535 units of an absolute mouse move.
int32_t absolute_unit(double fraction) {
  // NaN would pass unchanged through clamp and round, so it maps to 0; 0.5 gives round(32767.5) =
  // 32768.
  if (std::isnan(fraction)) return 0;
  return static_cast<int32_t>(std::round(std::clamp(fraction, 0.0, 1.0) * 65535.0));
}

int32_t saturating_product(int32_t amount, int32_t factor) {
  // The 64-bit product can't overflow; for example, INT32_MAX times 3 clamps to INT32_MAX.
  const int64_t p = static_cast<int64_t>(amount) * factor;
  return static_cast<int32_t>(
      std::clamp<int64_t>(p, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

InputRecord by_vk(uint16_t vk, bool down) {
  // No scan code, so the extended flag comes from the vk table.
  return key_record(vk, 0, (extended_by_vk(vk) ? kKeyExtended : 0) | (down ? 0 : kKeyUp));
}

}  // namespace

DesktopSink::DesktopSink(std::unique_ptr<DesktopSystem> system, std::optional<double> aspect,
                         std::unique_ptr<PadBus> bus)
    : system_(std::move(system)), aspect_(aspect), gamepad_(std::move(bus)) {}

void DesktopSink::send(const std::vector<InputRecord>& records) {
  // An empty batch never reaches the system.
  if (!records.empty()) system_->send(records);
}

double DesktopSink::screen_aspect() {
  if (aspect_) return *aspect_;
  const ScreenSize size = system_->virtual_screen();
  // Example: 3840 by 1080 gives about 3.56.
  if (size.width <= 0 || size.height <= 0) return kDefaultAspect;
  return static_cast<double>(size.width) / size.height;
}

bool DesktopSink::gamepad_ready() { return gamepad_.ready(); }

bool DesktopSink::repeats_held_keys() { return false; }

void DesktopSink::move_by(int32_t dx, int32_t dy) { send({mouse_record(dx, dy, 0, kMouseMove)}); }

void DesktopSink::point_at(double x, double y) {
  // Absolute to the whole virtual desktop, so 0..1 spans all monitors together.
  send({mouse_record(absolute_unit(x), absolute_unit(y), 0, kMouseMove | kMouseVirtualDesk | kMouseAbsolute)});
}

void DesktopSink::mouse_button(bool right, bool down) {
  const uint32_t flags = right ? (down ? kMouseRightDown : kMouseRightUp) : (down ? kMouseLeftDown : kMouseLeftUp);
  send({mouse_record(0, 0, 0, flags)});
}

void DesktopSink::scroll(int32_t vertical, int32_t horizontal) {
  // Each wheel goes in a call of its own.
  if (vertical != 0) send({mouse_record(0, 0, saturating_product(vertical, 3), kMouseWheel)});
  // The factor is -3, so the sign flips: horizontal 2 sends -6, while vertical 2 sends 6.
  if (horizontal != 0) send({mouse_record(0, 0, saturating_product(horizontal, -3), kMouseHWheel)});
}

void DesktopSink::key(uint16_t code, bool down) {
  // The modifier table first, then the key table; a code in neither changes nothing.
  std::optional<uint16_t> vk = modifier_vk(code);
  if (!vk) vk = key_vk(code);
  if (!vk) return;
  // Recorded before sending, so a later key_chord sees the modifier as held.
  pressed_keys_.set(*vk, down);
  const uint16_t scan = system_->scan_code(*vk);
  const uint32_t up = down ? 0 : kKeyUp;
  // A zero scan code falls back to a vk-only record whose extended flag comes from the vk.
  if (scan != 0) {
    send({key_record(*vk, scan, kKeyScanCode | (extended_by_scan(*vk) ? kKeyExtended : 0) | up)});
  } else {
    send({key_record(*vk, 0, (extended_by_vk(*vk) ? kKeyExtended : 0) | up)});
  }
}

void DesktopSink::key_chord(uint16_t key, uint16_t mods) {
  const Chord chord = chord_for(key, mods);
  // A modifier the remote already holds through `key` is neither pressed nor released here.
  const std::vector<uint16_t> modifiers = chord_modifiers(chord, pressed_keys_, kChordModifiers);
  std::optional<uint16_t> vk;
  if (chord.key) {
    vk = key_vk(*chord.key);
    // A chord key without a vk drops the whole chord, modifiers included.
    if (!vk) return;
  }
  std::vector<InputRecord> records;
  // Alt+Shift+Tab gives shift down, alt down, tab down, tab up, alt up, shift up; pressed_keys_ is
  // left unchanged.
  for (uint16_t m : modifiers) records.push_back(by_vk(m, true));
  if (vk) {
    records.push_back(by_vk(*vk, true));
    records.push_back(by_vk(*vk, false));
  }
  for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) records.push_back(by_vk(*m, false));
  // One send, so the whole chord reaches the system in a single call.
  send(records);
}

void DesktopSink::type_text(std::string_view text) { send(text_records(text)); }

void DesktopSink::media_key(uint16_t code) {
  // Pressed and released in one batch with no scan code; an unknown code sends nothing.
  if (auto vk = media_vk(code)) send({key_record(*vk, 0, 0), key_record(*vk, 0, kKeyUp)});
}

// The gamepad calls go straight to the pad bus.
void DesktopSink::pad_button(uint16_t button, bool down) { gamepad_.button(button, down); }

void DesktopSink::pad_sticks(int16_t lx, int16_t ly, int16_t rx, int16_t ry) { gamepad_.sticks(lx, ly, rx, ry); }

void DesktopSink::pad_release() { gamepad_.release(); }

}  // namespace korvel
