#pragma once
// Desktop notifications (org.freedesktop.Notifications) sent on a connection
// that the caller serves.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/linux/dbus.h"

namespace korvel {

struct Notification {
  std::string from;  // the part of the receiver that logs a failure: "Tray", "Big pointer"
  std::string summary;
  std::string body;
  std::vector<std::pair<std::string, std::string>> actions;  // key and label of each button
  uint32_t replaces = 0;  // the id of a notification to replace, or 0
};

// Sends without waiting; a failure is logged as "{from}: can't show a desktop
// notification (…)". `shown`, when given, hears the id the server gave it.
void send_notification(sd_bus* bus, const Notification& notification,
                       std::function<void(uint32_t id)> shown = nullptr);

// Takes a notification off the screen; nothing waits for the answer.
void close_notification(sd_bus* bus, uint32_t id);

}  // namespace korvel
