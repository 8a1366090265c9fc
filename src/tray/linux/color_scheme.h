#pragma once
// The desktop's light or dark preference from the settings portal
// (org.freedesktop.portal.Settings, org.freedesktop.appearance color-scheme):
// read once, then followed through SettingChanged. Without a portal nothing is heard.
#include <cstdint>
#include <functional>

#include "base/linux/dbus.h"

namespace korvel {

class ColorSchemeWatch {
 public:
  using Changed = std::function<void(uint32_t color_scheme)>;

  // Starts listening and asks for the current value; the answers arrive as the bus is served.
  ColorSchemeWatch(sd_bus* bus, Changed changed);
  ColorSchemeWatch(const ColorSchemeWatch&) = delete;
  ColorSchemeWatch& operator=(const ColorSchemeWatch&) = delete;

 private:
  static int read_answered(sd_bus_message* m, void* self, sd_bus_error* error);
  static int setting_changed(sd_bus_message* m, void* self, sd_bus_error* error);
  void heard(sd_bus_message* m);

  Changed changed_;
  dbus::SlotPtr match_;
  dbus::SlotPtr pending_;
};

}  // namespace korvel
