#pragma once
// Whether the receiver's login session is the active one on its seat, as logind
// tells it on the system bus: asked once, then followed through the session's
// PropertiesChanged signals.
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "base/linux/bus_thread.h"

namespace korvel {

class LogindWatch {
 public:
  // `changed` gets the current value before this returns, then each change on the
  // bus thread. The reason in words when logind can't say.
  static std::variant<std::unique_ptr<LogindWatch>, std::string> start(std::function<void(bool)> changed);
  ~LogindWatch();

 private:
  explicit LogindWatch(std::function<void(bool)> changed) : changed_(std::move(changed)) {}
  static int properties_changed(sd_bus_message* signal, void* self, sd_bus_error*);

  std::function<void(bool)> changed_;
  std::unique_ptr<dbus::BusThread> thread_;  // last: it stops before the rest goes
};

}  // namespace korvel
