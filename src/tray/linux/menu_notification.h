#pragma once
// The tray menu as a desktop notification, for panels that show the icon but
// never draw its menu: each showing replaces the last, and the notification's
// actions run the menu's commands.
#include <cstdint>
#include <functional>

#include "base/linux/dbus.h"
#include "tray/menu_notice.h"

namespace korvel {

class MenuNotification {
 public:
  using Act = std::function<void(uint32_t command)>;

  // Listens for the notification server's ActionInvoked from here on.
  MenuNotification(sd_bus* bus, Act act);
  MenuNotification(const MenuNotification&) = delete;
  MenuNotification& operator=(const MenuNotification&) = delete;

  void show(MenuNotice notice);
  // Off the screen (before the receiver ends), so no action is left that can't be run.
  void close();

 private:
  static int action_invoked(sd_bus_message* m, void* self, sd_bus_error* error);

  sd_bus* bus_;
  Act act_;
  MenuNotice notice_;
  uint32_t id_ = 0;  // the server's id for the one on screen; 0 before the first
  dbus::SlotPtr match_;
};

}  // namespace korvel
