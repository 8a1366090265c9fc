#pragma once
// The process-level services start-up needs from the platform.
#include <string>
#include <string_view>
#include <variant>

#include "proto/datagram.h"

namespace korvel {

enum class InstanceGuard { Taken, AlreadyRunning, Unavailable };

// Takes the marker that one receiver runs in this session. Unavailable when the
// marker can't be made (the receiver then runs without the guard).
// release_single_instance() (app/components.h) gives it up again.
InstanceGuard take_single_instance();

struct RandomFailure {
  std::string text;
};

// 32 bytes from the system's random generator.
std::variant<SessionKey, RandomFailure> random_session_key();

// Writes "Korvel stopped: {message}" to standard error, then ends the whole
// process through the fatal-error hook (cursor restore, abort).
[[noreturn]] void fatal_failure(std::string_view message);

}  // namespace korvel
