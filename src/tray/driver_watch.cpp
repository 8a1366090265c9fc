#include "tray/driver_watch.h"

#include <utility>

namespace korvel {

DriverWatch::DriverWatch(bool gamepad_ready, std::function<bool()> bus_found)
    : watching_(!gamepad_ready && !bus_found()), bus_found_(std::move(bus_found)) {}

bool DriverWatch::restart_due(const std::optional<SessionSummary>& last_status) {
  if (!watching_ || last_status || installers_.load() > 0) return false;
  return bus_found_();
}

}  // namespace korvel
