/*
 * Builds the engine from its sink, session key and air speed. It also holds small helpers that the
 * engine files share: naming a transport for log lines, writing a session id as eight hex digits,
 * and turning two steady-clock points into fractional seconds.
 */
#include "engine/engine.h"

#include <cstdio>

namespace korvel {

Engine::Engine(std::unique_ptr<InputSink> sink, const SessionKey& session_key, double air_speed)
    : key(session_key), speed(air_speed), sink_(std::move(sink)) {}

void Engine::set_pointer(std::shared_ptr<PointerShared> shared) { pointer = std::move(shared); }

std::string_view transport_name(Transport transport) {
  return transport == Transport::Bluetooth ? "Bluetooth" : "WiFi";
}

std::string session_text(uint32_t id) {
  // Nine bytes hold the eight hex digits of any 32-bit id plus the terminator, so snprintf never
  // cuts the text short.
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(id));
  return text;
}

double seconds_since(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point now) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start);
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  // Whole seconds and the nanosecond rest are converted separately: 3.25 s elapsed gives 3 +
  // 250000000 / 1e9.
  return static_cast<double>(whole.count()) + static_cast<double>((elapsed - whole).count()) / 1e9;
}

}  // namespace korvel
