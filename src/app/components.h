#pragma once
// What start-up calls in the components that run on the desktop. Each is
// implemented per platform in its own module (win/ or linux/).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "pointer/pointer_shared.h"
#include "proto/datagram.h"

namespace korvel {

// Input sink without --print: runs the gamepad driver probe (which logs its own
// line) and builds the desktop back end. Nothing on a platform without one.
std::unique_ptr<InputSink> make_desktop_sink(std::optional<double> aspect);

// Cursor safety, steps 11 to 13 of start-up.
void reload_system_cursors();
void install_fatal_hook();
void install_console_handler();
// The cursor restore for every way out of the process; safe from any thread.
void restore_cursors_for_good();

// Whether the gamepad bus driver can be found now (the tray polls it to restart
// the receiver once the driver has been installed).
bool gamepad_driver_present();

// Closes the single-instance mutex, so that a restarted copy can take it.
void release_single_instance();

// Starts the "pointer" thread and waits for its one-shot report: true when the
// overlay window exists.
bool start_big_pointer(std::shared_ptr<PointerShared> shared);

struct BluetoothInputs {
  SessionKey key{};
  uint16_t port = 0;
  bool gamepad_ready = false;
  bool pointer_ready = false;
};

// Joins the multithreaded apartment and starts the GATT service. Nothing on
// success, else the failure's text ("{message} (0x80040154)").
std::optional<std::string> start_bluetooth(SharedEngine engine, std::chrono::steady_clock::time_point start_time,
                                           const BluetoothInputs& inputs);

struct TrayStart {
  std::string computer_name;
  std::optional<std::string> bluetooth_problem;
  std::function<std::optional<SessionSummary>()> session_summary;
  bool gamepad_ready = false;
  bool welcome = false;
};

// Runs the tray's message loop on the calling thread; ends the process itself.
[[noreturn]] void run_tray(TrayStart start);

}  // namespace korvel
