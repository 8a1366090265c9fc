#pragma once
// When the tray restarts the receiver for a gamepad driver that has just been
// installed. The driver counts as present only once the bus probe finds the
// bus itself: the driver's service is registered some time before its bus is.
#include <atomic>
#include <functional>
#include <optional>

#include "engine/engine.h"

namespace korvel {

class DriverWatch {
 public:
  // `bus_found` runs the bus probe. It is asked once here, when the gamepad was
  // off at start: a bus found now (that start-up's probe missed) is not waited
  // for, since restarting for it could loop.
  DriverWatch(bool gamepad_ready, std::function<bool()> bus_found);

  // The once-a-second timer: true when the receiver should restart now, that is
  // when the gamepad was off at start, nobody is connected (a restart would cut
  // the remote off), no installer run is under way (its thread restarts once
  // the installer ends) and the bus is found.
  bool restart_due(const std::optional<SessionSummary>& last_status);

  // An installer run starts (before its prompt) and, when it ends without
  // restarting (declined prompt, no process), is over. Any thread.
  void installer_started() { installers_.fetch_add(1); }
  void installer_over() { installers_.fetch_sub(1); }

 private:
  bool watching_;
  std::function<bool()> bus_found_;
  std::atomic<int> installers_{0};
};

}  // namespace korvel
