#pragma once
// The tray's menu as a com.canonical.dbusmenu object (/MenuBar) on the session
// bus: panels read its layout and send clicks back.
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "base/linux/dbus.h"
#include "tray/tray_model.h"

namespace korvel {

inline constexpr char menu_object_path[] = "/MenuBar";

class DbusMenu {
 public:
  using Build = std::function<std::vector<MenuItem>()>;
  // Runs while the click's call is being answered: an action that ends the
  // process has to wait until the answer is out.
  using Act = std::function<void(uint32_t command)>;

  // Items get the ids 1, 2, ... in order (0 is the root); the menu's shape
  // stays the same for the life of the process, so an id keeps its meaning.
  DbusMenu(sd_bus* bus, Build build, Act act);
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  // Whether the object could be put on the bus.
  bool served() const { return slot_ != nullptr; }

  // Lays the menu out again; when anything changed, a new revision and the
  // LayoutUpdated signal. True when it changed.
  bool refresh();

 private:
  static int get_layout(sd_bus_message* m, void* self, sd_bus_error* error);
  static int get_group_properties(sd_bus_message* m, void* self, sd_bus_error* error);
  static int get_property(sd_bus_message* m, void* self, sd_bus_error* error);
  static int event(sd_bus_message* m, void* self, sd_bus_error* error);
  static int event_group(sd_bus_message* m, void* self, sd_bus_error* error);
  static int about_to_show(sd_bus_message* m, void* self, sd_bus_error* error);
  static int about_to_show_group(sd_bus_message* m, void* self, sd_bus_error* error);

  // An event on item `id`: a click on an active item runs its command.
  void clicked(int32_t id, std::string_view event_id);
  const MenuItem* item(int32_t id) const;

  sd_bus* bus_;
  Build build_;
  Act act_;
  std::vector<MenuItem> items_;
  uint32_t revision_ = 1;
  dbus::SlotPtr slot_;
};

}  // namespace korvel
