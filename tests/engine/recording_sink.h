/*
 * Provides a test InputSink that turns each output call into text a test reads back and clears
 * with take, plus builders for little-endian command payloads, text payloads, events and frames.
 * EngineWithSink moves the sink into a new engine while keeping a raw pointer to it, so tests
 * inspect the very sink the engine calls. The aspect and repeats fields let a test change what the
 * engine is told about the screen and about key repeat.
 */
#pragma once
// A sink that writes each call down as a short text, in order.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "output/input_sink.h"

namespace korvel::testing {

class RecordingSink final : public InputSink {
 public:
  double aspect = 16.0 / 9.0;
  // Returned by repeats_held_keys; setting it false makes the sink report that it does not repeat
  // held keys itself.
  bool repeats = true;
  std::vector<std::string> calls;

  double screen_aspect() override { return aspect; }
  bool gamepad_ready() override { return true; }
  void move_by(int32_t dx, int32_t dy) override { add("move " + std::to_string(dx) + " " + std::to_string(dy)); }
  void point_at(double x, double y) override {
    char text[64];
    // %.4f fixes four decimals, so point_at(0.5, 0.25) records as point 0.5000 0.2500.
    std::snprintf(text, sizeof text, "point %.4f %.4f", x, y);
    add(text);
  }
  void mouse_button(bool right, bool down) override {
    add(std::string("button ") + (right ? "right " : "left ") + (down ? "down" : "up"));
  }
  void scroll(int32_t vertical, int32_t horizontal) override {
    add("scroll " + std::to_string(vertical) + " " + std::to_string(horizontal));
  }
  void key_chord(uint16_t key, uint16_t mods) override {
    add("chord " + std::to_string(key) + " " + std::to_string(mods));
  }
  void key(uint16_t key, bool down) override { add("key " + std::to_string(key) + (down ? " down" : " up")); }
  bool repeats_held_keys() override { return repeats; }
  void type_text(std::string_view text) override { add("text " + std::string(text)); }
  void media_key(uint16_t code) override { add("media " + std::to_string(code)); }
  void pad_button(uint16_t button, bool down) override {
    add("pad " + std::to_string(button) + (down ? " down" : " up"));
  }
  void pad_sticks(int16_t lx, int16_t ly, int16_t rx, int16_t ry) override {
    add("sticks " + std::to_string(lx) + " " + std::to_string(ly) + " " + std::to_string(rx) + " " +
        std::to_string(ry));
  }
  void pad_release() override { add("pad release"); }
  // Tick times go to pad_ticks instead of calls, so take() holds only input actions.
  void pad_tick(double now) override { pad_ticks.push_back(now); }
  std::vector<double> pad_ticks;

  // The calls since the last take.
  std::vector<std::string> take() { return std::exchange(calls, {}); }

 private:
  void add(std::string call) { calls.push_back(std::move(call)); }
};

// Builders for frames and events.
inline std::vector<uint8_t> args(uint8_t command, uint16_t a, uint16_t b) {
  // Each value goes low byte first: args(kMedia, 7, 0) gives {kMedia, 7, 0, 0, 0}, and 0x1234
  // would give 0x34, 0x12.
  return {command, uint8_t(a), uint8_t(a >> 8), uint8_t(b), uint8_t(b >> 8)};
}

inline std::vector<uint8_t> args(uint8_t command, uint16_t a, uint16_t b, uint16_t time_ms) {
  std::vector<uint8_t> payload = args(command, a, b);
  payload.push_back(uint8_t(time_ms));
  payload.push_back(uint8_t(time_ms >> 8));
  return payload;
}

inline std::vector<uint8_t> text_payload(uint8_t command, std::string_view text) {
  // Fills all text.size() + 1 bytes with the command, then overwrites from index 1 with the text,
  // so "hi" gives {command, 'h', 'i'} with no terminator.
  std::vector<uint8_t> payload(text.size() + 1, command);
  std::copy(text.begin(), text.end(), payload.begin() + 1);
  return payload;
}

inline Event event(uint16_t seq, std::vector<uint8_t> payload, Totals totals = {}) {
  return Event{.seq = seq, .totals = totals, .payload = std::move(payload)};
}

inline Frame frame(uint32_t id, uint16_t seq, std::vector<Event> events = {}) {
  return Frame{.session_id = id, .seq = seq, .events = std::move(events)};
}

// An engine with a recording sink the test can still reach.
struct EngineWithSink {
  explicit EngineWithSink(double speed = 1.0) {
    auto owned = std::make_unique<RecordingSink>();
    // The raw pointer is taken before the move, since owned is empty once the engine has it.
    sink = owned.get();
    engine = std::make_unique<Engine>(std::move(owned), SessionKey{}, speed);
  }
  RecordingSink* sink;
  std::unique_ptr<Engine> engine;
};

}  // namespace korvel::testing
