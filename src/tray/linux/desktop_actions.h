#pragma once
// What the tray asks of the desktop: opening a file or page, and notifications.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/linux/dbus.h"

namespace korvel {

// Opens a file or web address with the user's choice of program (xdg-open);
// returns at once. A missing xdg-open is logged.
void open_with_desktop(const std::string& target);

struct Notification {
  std::string summary;
  std::string body;
  std::vector<std::pair<std::string, std::string>> actions;  // key and label of each button
  uint32_t replaces = 0;  // the id of a notification to replace, or 0
};

// A desktop notification (org.freedesktop.Notifications); a failure is logged.
// `shown`, when given, hears the id the server gave it.
void send_notification(sd_bus* bus, const Notification& notification,
                       std::function<void(uint32_t id)> shown = nullptr);
void send_notification(sd_bus* bus, const std::string& summary, const std::string& body);

// Takes a notification off the screen; nothing waits for the answer.
void close_notification(sd_bus* bus, uint32_t id);

}  // namespace korvel
