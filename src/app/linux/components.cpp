// The desktop components on Linux: none of them exists here yet, so each takes its "off" path.
#include "app/components.h"

#include <thread>

namespace korvel {

std::unique_ptr<InputSink> make_desktop_sink(std::optional<double>) { return nullptr; }

void reload_system_cursors() {}
void install_fatal_hook() {}
void install_console_handler() {}
void restore_cursors_for_good() {}

bool gamepad_driver_present() { return false; }

bool start_big_pointer(std::shared_ptr<PointerShared>) { return false; }

std::optional<std::string> start_bluetooth(SharedEngine, std::chrono::steady_clock::time_point,
                                           const BluetoothInputs&) {
  return "Bluetooth LE isn't supported on Linux yet";
}

void run_tray(TrayStart) {
  // Start-up turns the tray off on Linux; should it be called, wait like --no-tray.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

}  // namespace korvel
