// Events: what each command does on the sink, and letting go of held input.
#include <algorithm>
#include <string>
#include <utility>

#include "base/log.h"
#include "engine/engine.h"
#include "engine/remote_json.h"
#include "output/utf8.h"

namespace korvel {
namespace {

// Reads a little-endian 16-bit value from payload[at] and payload[at + 1]; for example, bytes 0x34
// 0x12 give 0x1234. The caller must make sure both bytes exist.
uint16_t read_u16(const std::vector<uint8_t>& payload, size_t at) {
  return static_cast<uint16_t>(payload[at] | (payload[at + 1] << 8));
}

// Returns the payload after the command byte, as text. The payload must not be empty, which
// dispatch_event checks before calling this.
std::string_view rest_of(const std::vector<uint8_t>& payload) {
  return {reinterpret_cast<const char*>(payload.data()) + 1, payload.size() - 1};
}

// All three constants are in seconds on the engine clock `now`.
constexpr double kPadSpacing = 0.05;
constexpr double kRepeatDelay = 0.5;
constexpr double kDragLookBack = 0.45;

}  // namespace

void Engine::dispatch_event(uint32_t id, const Event& event) {
  if (event.payload.empty()) return;
  const uint8_t command = event.payload[0];
  // The id must already have an entry in sessions.
  Session& session = sessions.at(id);

  // Hello, text and big pointer carry variable-length data after the command byte, so they are
  // handled before the size check for fixed fields.
  switch (command) {
    case kHello:
      hello(session, rest_of(event.payload));
      return;
    case kText: {
      const std::string_view text = rest_of(event.payload);
      if (!steers(id) || !valid_utf8(text)) return;
      flush_motion();
      sink_->type_text(text);
      return;
    }
    case kBigPointer:
      // Big pointer settings are taken from the steering session, or from any session when none
      // steers, and only when a pointer exists.
      if ((steers(id) || !steering) && pointer) big_pointer(rest_of(event.payload));
      return;
    default:
      break;
  }

  // Fixed commands need the command byte plus `a` at bytes 1–2 and `b` at bytes 3–4. Bytes 5–6 may
  // hold an optional timestamp.
  if (event.payload.size() < 5) return;
  const uint16_t a = read_u16(event.payload, 1);
  const uint16_t b = read_u16(event.payload, 3);
  // The rest flag is recorded for every session, even one that does not steer.
  if (command == kRest) session.resting = a != 0;
  // When no session steers, the first fixed command from any session claims steering.
  if (!steering) claim_steering(id);
  if (!steers(id)) return;
  const std::optional<double> time = event_time(event.payload);

  switch (command) {
    case kClick:
    case kRightClick: {
      const bool right = command == kRightClick;
      settle_pointer(time);
      sink_->mouse_button(right, true);
      sink_->mouse_button(right, false);
      break;
    }
    case kRest:
      // Rest on releases all held input. Rest off only clears the flag that was set above.
      if (a != 0) release_all();
      break;
    case kDrag:
      if (a != 0 && !dragging) {
        // Without an event time, the drag starts at the pointer position from kDragLookBack
        // seconds ago.
        settle_pointer(time ? *time : now - kDragLookBack);
        sink_->mouse_button(false, true);
        dragging = true;
      } else if (a == 0 && dragging) {
        settle_pointer(time);
        sink_->mouse_button(false, false);
        dragging = false;
      }
      break;
    case kButton: {
      flush_motion();
      // Only one button is held at a time. For example, while left is held, a right press is
      // ignored, and a release counts only for the button that is held.
      const HeldButton button = a != 0 ? HeldButton::Right : HeldButton::Left;
      if (b != 0 && held_button == HeldButton::None) {
        held_button = button;
        sink_->mouse_button(a != 0, true);
      } else if (b == 0 && held_button == button) {
        held_button = HeldButton::None;
        sink_->mouse_button(a != 0, false);
      }
      break;
    }
    case kKeyChord:
      flush_motion();
      sink_->key_chord(a, b);
      break;
    case kMedia:
      sink_->media_key(a);
      break;
    case kPadButton:
      pace_pad(a, b != 0);
      break;
    case kKey:
      if (b != 0) {
        key_down(a);
      } else {
        key_up(a);
      }
      break;
    default:
      break;
  }
}

std::optional<double> Engine::event_time(const std::vector<uint8_t>& payload) const {
  // This needs the timestamp bytes and the clock state that air samples set up.
  if (payload.size() < 7 || !remote_ms || !clock_offset) return std::nullopt;
  // The 16-bit difference is read as signed, so times before the last sample work. For example,
  // with remote_ms 65530 and a stamp of 4, the difference is +10 ms; with a stamp of 65520, it is
  // −10 ms.
  const auto delta = static_cast<int16_t>(static_cast<uint16_t>(read_u16(payload, 5) - *remote_ms));
  return delta / 1000.0 + remote_clock + *clock_offset;
}

void Engine::key_down(uint16_t code) {
  // A second press of a held key is ignored.
  if (std::ranges::find(held_keys, code) != held_keys.end()) return;
  flush_motion();
  held_keys.push_back(code);
  sink_->key(code, true);
  // The engine repeats only non-modifier keys, and only when the sink does not repeat held keys
  // itself. A newer key replaces the older one's repeat.
  if (!is_modifier_key(code) && !sink_->repeats_held_keys()) repeat = KeyRepeat{code, now + kRepeatDelay};
}

void Engine::key_up(uint16_t code) {
  const auto held = std::ranges::find(held_keys, code);
  if (held == held_keys.end()) return;
  held_keys.erase(held);
  sink_->key(code, false);
  if (repeat && repeat->key == code) repeat.reset();
}

void Engine::pace_pad(uint16_t button, bool down) {
  pad_used = true;
  double earliest = now;
  if (auto next = pad_next_allowed.find(button); next != pad_next_allowed.end()) {
    // For example, if the button was last allowed at 10.00 and now is 10.02, earliest is 10.05, so
    // the change is queued.
    earliest = std::max(now, next->second + kPadSpacing);
  }
  pad_next_allowed[button] = earliest;
  const bool queued = std::ranges::any_of(pad_queue, [&](const PadChange& change) { return change.button == button; });
  // If a change for the same button is already queued, this one is queued too, so the changes keep
  // their order.
  if (queued || earliest > now) {
    pad_queue.push_back(PadChange{button, down, earliest});
  } else {
    sink_->pad_button(button, down);
  }
}

void Engine::hello(Session& session, std::string_view json) {
  std::optional<std::string> description = hello_description(json);
  if (!description) return;
  // Only the first valid hello of a session releases held input and takes steering. Later hellos
  // only replace the description.
  const bool first = !session.description;
  session.description = std::move(description);
  if (!first) return;
  release_all();
  steering = session.id;
  log_line("session " + session_text(session.id) + ": " + *session.description + " connected and steers");
}

void Engine::big_pointer(std::string_view json) {
  const std::optional<BigPointerMessage> message = parse_big_pointer(json);
  if (!message) return;
  if (message->find) {
    // Find requests use the system steady clock rather than `now`.
    pointer->request_find(std::chrono::steady_clock::now());
    return;
  }
  // The settings are logged only when they differ from the current ones.
  if (pointer->read_settings() != message->settings) {
    log_line("big pointer: " + pointer_settings_text(message->settings));
  }
  pointer->update_settings(message->settings);
}

void Engine::release_all() {
  if (dragging) {
    settle_pointer(std::nullopt);
    sink_->mouse_button(false, false);
    dragging = false;
  }
  if (held_button != HeldButton::None) {
    const bool right = held_button == HeldButton::Right;
    held_button = HeldButton::None;
    sink_->mouse_button(right, false);
  }
  air_target.reset();
  move_pending = {};
  scroll_pending = {};
  pad_queue.clear();
  pad_next_allowed.clear();
  // pad_used is never cleared here, so once any pad button has been used, every later release_all
  // releases the pad.
  if (pad_used) sink_->pad_release();
  release_held_keys();
}

void Engine::release_held_keys() {
  repeat.reset();
  // held_keys is emptied before any sink call. Non-modifier keys are released first, so no key is
  // left held without the modifiers it was pressed with.
  const std::vector<uint16_t> keys = std::exchange(held_keys, {});
  for (uint16_t code : keys) {
    if (!is_modifier_key(code)) sink_->key(code, false);
  }
  for (uint16_t code : keys) {
    if (is_modifier_key(code)) sink_->key(code, false);
  }
}

}  // namespace korvel
