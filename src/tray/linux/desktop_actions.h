#pragma once
// What the tray asks of the desktop: opening a file or page, and a notification.
#include <string>

#include "base/linux/dbus.h"

namespace korvel {

// Opens a file or web address with the user's choice of program (xdg-open);
// returns at once. A missing xdg-open is logged.
void open_with_desktop(const std::string& target);

// A desktop notification (org.freedesktop.Notifications); a failure is logged.
void send_notification(sd_bus* bus, const std::string& summary, const std::string& body);

}  // namespace korvel
