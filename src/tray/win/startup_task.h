#pragma once
// The package's startup task "KorvelStartup", through the Windows Runtime.
#include <cstdint>
#include <optional>

namespace korvel {

enum class StartupTaskState : int32_t {
  Disabled = 0,
  DisabledByUser = 1,
  Enabled = 2,
  DisabledByPolicy = 3,
  EnabledByPolicy = 4,
};

// Nothing when the task can't be had or its state can't be read.
std::optional<StartupTaskState> startup_task_state();
// Both silent on failure; enabling waits for Windows' answer (the user or a policy may refuse).
void enable_startup_task();
void disable_startup_task();

}  // namespace korvel
