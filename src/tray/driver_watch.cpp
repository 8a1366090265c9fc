#include "tray/driver_watch.h"

#include <utility>

namespace korvel {

DriverWatch::DriverWatch(bool gamepad_ready, DriverSigns signs) : signs_(std::move(signs)) {
  watching_ = !gamepad_ready && !(signs_.service_registered() && signs_.bus_found());
}

bool DriverWatch::restart_due(const std::optional<SessionSummary>& last_status) {
  if (!watching_) return false;
  arrival_pending_ = signs_.interface_arrived() || arrival_pending_;
  if (last_status || installers_.load() > 0) return false;
  if (!signs_.service_registered()) return false;
  // The first sight of the service may come after its bus's arrival was noticed, or
  // with no arrival to notice: probe once then, and afterwards on arrivals only.
  const bool service_new = !std::exchange(service_seen_, true);
  if (!service_new && !arrival_pending_) return false;
  arrival_pending_ = false;
  return signs_.bus_found();
}

}  // namespace korvel
