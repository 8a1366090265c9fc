#include "output/print_sink.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "base/log.h"
#include "output/text_literal.h"

namespace korvel {
namespace {

const char* direction(bool down) { return down ? "down" : "up"; }

// The remote's 16-bit values read as signed numbers.
int signed16(uint16_t value) { return static_cast<int16_t>(value); }

}  // namespace

bool PrintSink::sampled() { return sample_count_++ % 30 == 0; }

void PrintSink::move_by(int32_t dx, int32_t dy) {
  if (!sampled()) return;
  char line[48];
  std::snprintf(line, sizeof line, "move %+" PRId32 " %+" PRId32, dx, dy);
  log_line(line);
}

void PrintSink::point_at(double x, double y) {
  if (!sampled()) return;
  char line[700];  // wide enough for the largest finite doubles
  std::snprintf(line, sizeof line, "point %.3f %.3f", x, y);
  log_line(line);
}

void PrintSink::mouse_button(bool right, bool down) {
  log_line(std::string("button ") + (right ? "right " : "left ") + direction(down));
}

void PrintSink::scroll(int32_t vertical, int32_t horizontal) {
  char line[48];
  std::snprintf(line, sizeof line, "scroll %+" PRId32 " %+" PRId32, vertical, horizontal);
  log_line(line);
}

void PrintSink::key_chord(uint16_t key, uint16_t mods) {
  log_line("key " + std::to_string(key) + " mods " + std::to_string(signed16(mods)) + " \u2192 " +
           chord_debug_text(chord_for(key, mods)));
}

void PrintSink::key(uint16_t key, bool down) { log_line("key " + std::to_string(key) + " " + direction(down)); }

void PrintSink::type_text(std::string_view text) { log_line("text " + quoted_literal(text)); }

void PrintSink::media_key(uint16_t code) { log_line("media " + std::to_string(signed16(code))); }

void PrintSink::pad_button(uint16_t button, bool down) {
  log_line("pad button " + std::to_string(signed16(button)) + " " + direction(down));
}

void PrintSink::pad_sticks(int16_t lx, int16_t ly, int16_t rx, int16_t ry) {
  if (!sampled()) return;
  log_line("pad sticks " + std::to_string(lx) + " " + std::to_string(ly) + " " + std::to_string(rx) + " " +
           std::to_string(ry));
}

void PrintSink::pad_release() { log_line("pad release"); }

}  // namespace korvel
