// Start-up's entry into the desktop back end and the gamepad driver checks.
#include <windows.h>

#include "output/desktop_start.h"
#include "base/log.h"
#include "output/bus_probe.h"
#include "output/desktop_sink.h"
#include "output/win/desktop_system_win.h"
#include "output/win/pad_bus_win.h"

namespace korvel {

std::unique_ptr<InputSink> make_desktop_sink(std::optional<double> aspect) {
  auto probed = probe_bus();
  std::unique_ptr<PadBus> bus;
  std::optional<PadError> failure;
  if (auto* error = std::get_if<PadError>(&probed)) {
    failure = *error;
  } else {
    bus = std::move(std::get<std::unique_ptr<PadBus>>(probed));
  }
  log_line(probe_log_line(failure));
  return std::make_unique<DesktopSink>(std::make_unique<WinDesktopSystem>(), aspect, std::move(bus));
}

// The driver counts as installed once the probe finds its bus: its service is
// registered some time before the bus is there. The opened bus is closed again.
bool gamepad_driver_present() { return std::holds_alternative<std::unique_ptr<PadBus>>(probe_bus()); }

// SendInput keeps no state of its own across the process's end.
void release_desktop_input() {}

}  // namespace korvel
