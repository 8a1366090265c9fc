#pragma once
// What start-up hands to the tray, implemented per platform.
#include <functional>
#include <optional>
#include <string>

#include "engine/engine.h"

namespace korvel {

struct TrayStart {
  std::string computer_name;
  // Why Bluetooth doesn't work at the moment, if it doesn't.
  std::function<std::optional<std::string>()> bluetooth_problem;
  std::function<std::optional<SessionSummary>()> session_summary;
  bool gamepad_ready = false;
  bool welcome = false;
};

// A second start: asks the running copy's tray to show its welcome notice
// again (where Korvel is, which computer to choose). Returns at once.
void ask_running_tray_to_welcome();

// Runs the tray's message loop on the calling thread; ends the process itself.
[[noreturn]] void run_tray(TrayStart start);

}  // namespace korvel
