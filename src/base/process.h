#pragma once
// The process-level services start-up needs from the platform.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace korvel {

enum class InstanceGuard { Taken, AlreadyRunning, Unavailable };

// Takes the marker that one receiver runs in this session. Unavailable when the
// marker can't be made (the receiver then runs without the guard). On Windows a
// copy started by a restart first waits for the copy that started it to end.
// release_single_instance() gives it up again.
InstanceGuard take_single_instance();

// Closes the single-instance marker, so that a restarted copy can take it.
void release_single_instance();

struct RandomFailure {
  std::string text;
};

// 32 bytes from the system's random generator.
std::variant<std::array<uint8_t, 32>, RandomFailure> random_session_key();

// Writes "Korvel stopped: {message}" to standard error, then ends the whole
// process through the fatal-error hook (cursor restore, abort).
[[noreturn]] void fatal_failure(std::string_view message);

}  // namespace korvel
