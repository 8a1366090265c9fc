#pragma once
// The tray icon as a StatusNotifierItem (/StatusNotifierItem) on the session
// bus, registered with the panel's StatusNotifierWatcher, again whenever a
// watcher (re)appears.
#include <functional>
#include <string>
#include <vector>

#include "base/linux/dbus.h"
#include "tray/status_icon.h"

namespace korvel {

enum class Registration { Shown, NoWatcher, Refused };

class StatusNotifier {
 public:
  // Told how each registration went, with the watcher's error text when it failed.
  using Registered = std::function<void(Registration, const std::string& error)>;
  // A panel that doesn't draw the menu asked for it (ContextMenu or Activate).
  using MenuWanted = std::function<void()>;

  StatusNotifier(sd_bus* bus, Registered registered, MenuWanted menu_wanted);
  StatusNotifier(const StatusNotifier&) = delete;
  StatusNotifier& operator=(const StatusNotifier&) = delete;

  // Takes the item's bus name, serves the object, follows the watcher's name
  // and registers; false (with the reason) when the item can't be served.
  bool start(std::string& failure);

  // A new colour and tooltip; panels are told with NewIcon and NewToolTip.
  void show(bool connected, std::string tooltip);
  // The mark for a dark or a light panel; NewIcon when it changes.
  void set_dark_panel(bool dark);

 private:
  static int get_property(sd_bus* bus, const char* path, const char* interface, const char* property,
                          sd_bus_message* reply, void* self, sd_bus_error* error);
  static int ignore_call(sd_bus_message* m, void* self, sd_bus_error* error);
  static int menu_call(sd_bus_message* m, void* self, sd_bus_error* error);
  static int watcher_changed(sd_bus_message* m, void* self, sd_bus_error* error);
  static int register_answered(sd_bus_message* m, void* self, sd_bus_error* error);
  void register_item();

  sd_bus* bus_;
  Registered registered_;
  MenuWanted menu_wanted_;
  std::string service_;
  bool connected_ = false;
  bool dark_panel_ = true;  // until the desktop says otherwise: panels are dark more often than not
  std::vector<IconPixmap> pixmaps_;
  std::string tooltip_;
  dbus::SlotPtr object_;
  dbus::SlotPtr watcher_match_;
  dbus::SlotPtr pending_;
};

}  // namespace korvel
