#pragma once
// When the tray restarts the receiver for a gamepad driver that has just been
// installed. The driver counts as present only once the bus probe finds the
// bus itself: the driver's service is registered some time before its bus is.
// The probe (device enumeration, opening the bus, a request to it) is costly and
// the driver is missing on most machines, so the watch looks first at the cheap
// signs: the bus is only probed once the service is registered, and after that
// only when the bus's device interface has arrived.
#include <atomic>
#include <functional>
#include <optional>

#include "engine/engine.h"

namespace korvel {

struct DriverSigns {
  // The driver's service is registered (a registry read).
  std::function<bool()> service_registered;
  // The bus probe.
  std::function<bool()> bus_found;
  // Whether the bus's device interface has arrived since the last call. Where the
  // system can't tell, true on every call: the bus is then probed on every tick
  // while the service is registered.
  std::function<bool()> interface_arrived;
};

class DriverWatch {
 public:
  // The bus is probed once here, when the gamepad was off at start and the
  // service is registered: a bus found now (that start-up's probe missed) is not
  // waited for, since restarting for it could loop.
  DriverWatch(bool gamepad_ready, DriverSigns signs);

  // The once-a-second timer: true when the receiver should restart now, that is
  // when the gamepad was off at start, nobody is connected (a restart would cut
  // the remote off), no installer run is under way (its thread restarts once
  // the installer ends) and the bus is found. An arrival seen meanwhile is kept
  // for the first tick that may restart.
  bool restart_due(const std::optional<SessionSummary>& last_status);

  // An installer run starts (before its prompt) and, when it ends without
  // restarting (declined prompt, no process), is over. Any thread.
  void installer_started() { installers_.fetch_add(1); }
  void installer_over() { installers_.fetch_sub(1); }

 private:
  DriverSigns signs_;
  bool watching_;
  bool service_seen_ = false;
  bool arrival_pending_ = false;
  std::atomic<int> installers_{0};
};

}  // namespace korvel
