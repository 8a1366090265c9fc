/*
 * Serves the tray menu as a dbusmenu object. The constructor lays the menu out once with build_
 * and registers the constant property getters and method handlers on the bus. The menu is flat:
 * the root has id 0, and item n of items_ has id n, which every handler maps back through item().
 * refresh rebuilds the list and, only when it differs, bumps revision_ and emits LayoutUpdated.
 * GetLayout, AboutToShow and AboutToShowGroup call refresh before answering, and a click calls it
 * after running its action.
 */
#include "tray/linux/dbus_menu.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "tray/status_icon.h"

namespace korvel {
namespace {

constexpr char menu_interface[] = "com.canonical.dbusmenu";
// The error name answered for ids or property names the menu doesn't have.
constexpr char unknown_id[] = "org.freedesktop.DBus.Error.InvalidArgs";

// The property names a caller asked for; empty means all of them.
class NameFilter {
 public:
  // names_ comes from sd_bus_message_read_strv as a null-terminated array of allocated strings, so
  // each string is freed first, then the array.
  ~NameFilter() {
    if (names_ == nullptr) return;
    for (char** n = names_; *n != nullptr; ++n) std::free(*n);
    std::free(names_);
  }
  int read(sd_bus_message* m) { return sd_bus_message_read_strv(m, &names_); }
  bool wants(std::string_view name) const {
    // A null array (nothing read) or an empty list wants every name.
    if (names_ == nullptr || *names_ == nullptr) return true;
    for (char** n = names_; *n != nullptr; ++n) {
      if (name == *n) return true;
    }
    return false;
  }

 private:
  char** names_ = nullptr;
};

// One property of an item: a text, a boolean or a number.
struct Property {
  const char* name;
  char type;  // 's', 'b' or 'i'
  std::string text;
  int32_t number = 0;
};

// An item's properties that differ from the defaults (enabled, visible, no toggle).
std::vector<Property> properties(const MenuItem* item) {
  // The root (id 0) has a single property, saying its children form a submenu.
  if (item == nullptr) return {{"children-display", 's', "submenu"}};
  if (item->separator) return {{"type", 's', "separator"}};
  std::vector<Property> list{{"label", 's', menu_label(item->text)}};
  // Only a grayed item lists enabled; its number stays 0, so it goes out as false.
  if (item->grayed) list.push_back({"enabled", 'b', {}, 0});
  // Only the start-at-sign-in command gets a check mark; its toggle-state is 1 when checked and 0
  // otherwise.
  if (item->command == menu_start_at_sign_in) {
    list.push_back({"toggle-type", 's', "checkmark"});
    list.push_back({"toggle-state", 'i', {}, item->checked ? 1 : 0});
  }
  return list;
}

// Wraps the value in a variant of the property's type; any type other than 's' or 'b' is sent as
// an int32.
int append_value(sd_bus_message* r, const Property& p) {
  if (p.type == 's') return sd_bus_message_append(r, "v", "s", p.text.c_str());
  if (p.type == 'b') return sd_bus_message_append(r, "v", "b", static_cast<int>(p.number != 0));
  return sd_bus_message_append(r, "v", "i", p.number);
}

// a{sv} of one item (the root when `item` is null).
int append_properties(sd_bus_message* r, const MenuItem* item, const NameFilter& names) {
  int e = sd_bus_message_open_container(r, 'a', "{sv}");
  for (const Property& p : properties(item)) {
    // After a failure the loop runs on without writing, so e keeps the first error and the array
    // is not closed.
    if (e < 0 || !names.wants(p.name)) continue;
    e = sd_bus_message_open_container(r, 'e', "sv");
    if (e >= 0) e = sd_bus_message_append(r, "s", p.name);
    if (e >= 0) e = append_value(r, p);
    if (e >= 0) e = sd_bus_message_close_container(r);
  }
  return e < 0 ? e : sd_bus_message_close_container(r);
}

// (ia{sv}av): one item, or the root with its children.
int append_node(sd_bus_message* r, int32_t id, const MenuItem* item, const std::vector<MenuItem>* children,
                const NameFilter& names) {
  // Children are appended only when given, each wrapped in a variant and numbered from 1 in list
  // order to match item(). They are passed no children of their own, so the tree is at most one
  // level deep.
  int e = sd_bus_message_open_container(r, 'r', "ia{sv}av");
  if (e >= 0) e = sd_bus_message_append(r, "i", id);
  if (e >= 0) e = append_properties(r, item, names);
  if (e >= 0) e = sd_bus_message_open_container(r, 'a', "v");
  for (size_t i = 0; children != nullptr && e >= 0 && i < children->size(); ++i) {
    e = sd_bus_message_open_container(r, 'v', "(ia{sv}av)");
    if (e >= 0) e = append_node(r, static_cast<int32_t>(i + 1), &(*children)[i], nullptr, names);
    if (e >= 0) e = sd_bus_message_close_container(r);
  }
  // The first close ends the child array, the second the (ia{sv}av) struct.
  if (e >= 0) e = sd_bus_message_close_container(r);
  return e < 0 ? e : sd_bus_message_close_container(r);
}

// The constant properties of the menu object: protocol version 3, left-to-right text, normal
// status and an empty theme path list.
int version(sd_bus*, const char*, const char*, const char*, sd_bus_message* r, void*, sd_bus_error*) {
  return sd_bus_message_append(r, "u", 3u);
}
int text_direction(sd_bus*, const char*, const char*, const char*, sd_bus_message* r, void*, sd_bus_error*) {
  return sd_bus_message_append(r, "s", "ltr");
}
int menu_status(sd_bus*, const char*, const char*, const char*, sd_bus_message* r, void*, sd_bus_error*) {
  return sd_bus_message_append(r, "s", "normal");
}
int icon_theme_path(sd_bus*, const char*, const char*, const char*, sd_bus_message* r, void*, sd_bus_error*) {
  // An "as" with a count of 0 appends an empty string array.
  return sd_bus_message_append(r, "as", 0);
}

}  // namespace

DbusMenu::DbusMenu(sd_bus* bus, Build build, Act act) : bus_(bus), build_(std::move(build)), act_(std::move(act)) {
  // Here, in the class's scope, because the handlers are its private members.
  static const sd_bus_vtable vtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_PROPERTY("Version", "u", version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("TextDirection", "s", text_direction, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("Status", "s", menu_status, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("IconThemePath", "as", icon_theme_path, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", &DbusMenu::get_layout, 0),
      SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", &DbusMenu::get_group_properties, 0),
      SD_BUS_METHOD("GetProperty", "is", "v", &DbusMenu::get_property, 0),
      SD_BUS_METHOD("Event", "isvu", "", &DbusMenu::event, 0),
      SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", &DbusMenu::event_group, 0),
      SD_BUS_METHOD("AboutToShow", "i", "b", &DbusMenu::about_to_show, 0),
      SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", &DbusMenu::about_to_show_group, 0),
      SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
      SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
      SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
      SD_BUS_VTABLE_END,
  };
  // Built before the object is registered, so the first call a panel makes already finds the
  // items.
  items_ = build_();
  sd_bus_slot* slot = nullptr;
  // On failure slot_ stays empty, and served() reports false.
  if (sd_bus_add_object_vtable(bus_, &slot, menu_object_path, menu_interface, vtable, this) >= 0) slot_.reset(slot);
}

bool DbusMenu::refresh() {
  std::vector<MenuItem> items = build_();
  // Compares whole item lists: an unchanged menu keeps its revision and sends no signal.
  if (items == items_) return false;
  items_ = std::move(items);
  ++revision_;
  // The signal's second argument, 0, names the root as the part laid out anew.
  sd_bus_emit_signal(bus_, menu_object_path, menu_interface, "LayoutUpdated", "ui", revision_, 0);
  return true;
}

const MenuItem* DbusMenu::item(int32_t id) const {
  // Maps ids 1..size to items_[id - 1]; 0, negatives and ids past the end give null. Callers that
  // accept the root therefore test id != 0 on their own.
  if (id < 1 || static_cast<size_t>(id) > items_.size()) return nullptr;
  return &items_[static_cast<size_t>(id) - 1];
}

void DbusMenu::clicked(int32_t id, std::string_view event_id) {
  const MenuItem* target = item(id);
  // Only a "clicked" event on an enabled item that is not a separator acts; other event ids are
  // ignored. The root gives null here and is ignored too.
  if (target == nullptr || event_id != "clicked" || target->separator || target->grayed) return;
  const uint32_t command = target->command;  // the action may lay the menu out anew
  // An item whose command is menu_none runs nothing and needs no refresh.
  if (command == menu_none) return;
  act_(command);
  refresh();  // a toggled check mark shows at once
}

int DbusMenu::get_layout(sd_bus_message* m, void* self, sd_bus_error* error) {
  auto* menu = static_cast<DbusMenu*>(self);
  int32_t parent = 0;
  int32_t depth = 0;
  NameFilter names;
  // Reads the parent id and the depth, then the list of property names.
  int e = sd_bus_message_read(m, "ii", &parent, &depth);
  if (e >= 0) e = names.read(m);
  if (e < 0) return e;
  menu->refresh();  // the check mark may have changed outside (another program, the user's files)
  const MenuItem* item = menu->item(parent);
  // A parent other than the root or a known item is an error. A known item as parent is answered
  // with its own properties and an empty child array.
  if (parent != 0 && item == nullptr) return sd_bus_error_set(error, unknown_id, "no such menu item");

  sd_bus_message* raw = nullptr;
  e = sd_bus_message_new_method_return(m, &raw);
  if (e < 0) return e;
  dbus::MessagePtr reply(raw);
  e = sd_bus_message_append(raw, "u", menu->revision_);
  // Children come only for the root with a nonzero depth: depth -1 and depth 1 both give the whole
  // flat list, and depth 0 gives the root alone.
  if (e >= 0) e = append_node(raw, parent, item, parent == 0 && depth != 0 ? &menu->items_ : nullptr, names);
  // A null bus sends the reply on the bus the message came from.
  return e < 0 ? e : sd_bus_send(nullptr, raw, nullptr);
}

int DbusMenu::get_group_properties(sd_bus_message* m, void* self, sd_bus_error*) {
  auto* menu = static_cast<DbusMenu*>(self);
  const int32_t* ids = nullptr;
  size_t size = 0;
  NameFilter names;
  // The size comes back in bytes, hence the division by sizeof(int32_t) below: 12 bytes are 3 ids.
  int e = sd_bus_message_read_array(m, 'i', reinterpret_cast<const void**>(&ids), &size);
  if (e >= 0) e = names.read(m);
  if (e < 0) return e;
  std::vector<int32_t> wanted(ids, ids + size / sizeof(int32_t));
  if (wanted.empty()) {  // no ids: every item
    for (size_t i = 0; i < menu->items_.size(); ++i) wanted.push_back(static_cast<int32_t>(i + 1));
  }
  sd_bus_message* raw = nullptr;
  e = sd_bus_message_new_method_return(m, &raw);
  if (e < 0) return e;
  dbus::MessagePtr reply(raw);
  e = sd_bus_message_open_container(raw, 'a', "(ia{sv})");
  for (const int32_t id : wanted) {
    const MenuItem* item = menu->item(id);
    if (e < 0) break;
    // The root (id 0) stays in the answer with its one property. The error test above it keeps
    // anything from being written into a container that failed.
    if (id != 0 && item == nullptr) continue;  // unknown ids are left out
    e = sd_bus_message_open_container(raw, 'r', "ia{sv}");
    if (e >= 0) e = sd_bus_message_append(raw, "i", id);
    if (e >= 0) e = append_properties(raw, item, names);
    if (e >= 0) e = sd_bus_message_close_container(raw);
  }
  if (e >= 0) e = sd_bus_message_close_container(raw);
  return e < 0 ? e : sd_bus_send(nullptr, raw, nullptr);
}

// Looks the name up in the item's own list, so a default that properties() leaves out (visible, or
// enabled on an active item) is answered with the InvalidArgs error.
int DbusMenu::get_property(sd_bus_message* m, void* self, sd_bus_error* error) {
  auto* menu = static_cast<DbusMenu*>(self);
  int32_t id = 0;
  const char* name = nullptr;
  int e = sd_bus_message_read(m, "is", &id, &name);
  if (e < 0) return e;
  const MenuItem* item = menu->item(id);
  if (id != 0 && item == nullptr) return sd_bus_error_set(error, unknown_id, "no such menu item");

  for (const Property& p : properties(item)) {
    if (std::string_view(p.name) != name) continue;
    sd_bus_message* raw = nullptr;
    e = sd_bus_message_new_method_return(m, &raw);
    if (e < 0) return e;
    dbus::MessagePtr reply(raw);
    e = append_value(raw, p);
    return e < 0 ? e : sd_bus_send(nullptr, raw, nullptr);
  }
  return sd_bus_error_set(error, unknown_id, "the item has no such property");
}

int DbusMenu::event(sd_bus_message* m, void* self, sd_bus_error* error) {
  auto* menu = static_cast<DbusMenu*>(self);
  int32_t id = 0;
  const char* event_id = nullptr;
  const int e = sd_bus_message_read(m, "is", &id, &event_id);
  if (e < 0) return e;
  if (id != 0 && menu->item(id) == nullptr) return sd_bus_error_set(error, unknown_id, "no such menu item");
  menu->clicked(id, event_id);  // Quit waits until this answer is out
  // An event on the root, or one that is not a click, is still answered with an empty return.
  return sd_bus_reply_method_return(m, "");
}

// Reads every (id, event, data, time) record first, keeping the id and event and skipping data and
// timestamp, so a malformed message runs none of its clicks.
int DbusMenu::event_group(sd_bus_message* m, void* self, sd_bus_error*) {
  auto* menu = static_cast<DbusMenu*>(self);
  std::vector<std::pair<int32_t, std::string>> events;
  int e = sd_bus_message_enter_container(m, 'a', "(isvu)");
  // enter_container returns 0 at the end of the array, which ends the loop with e at 0.
  while (e >= 0 && (e = sd_bus_message_enter_container(m, 'r', "isvu")) > 0) {
    int32_t id = 0;
    const char* event_id = nullptr;
    e = sd_bus_message_read(m, "is", &id, &event_id);
    if (e >= 0) events.emplace_back(id, event_id);
    if (e >= 0) e = sd_bus_message_skip(m, "vu");
    if (e >= 0) e = sd_bus_message_exit_container(m);
  }
  if (e < 0) return e;
  std::vector<int32_t> unknown;
  for (const auto& [id, event_id] : events) {
    // Unknown ids are listed in the reply; their events still reach clicked, which ignores them.
    if (menu->item(id) == nullptr && id != 0) unknown.push_back(id);
  }
  sd_bus_message* raw = nullptr;
  e = sd_bus_message_new_method_return(m, &raw);
  if (e < 0) return e;
  dbus::MessagePtr reply(raw);
  e = sd_bus_message_append_array(raw, 'i', unknown.data(), unknown.size() * sizeof(int32_t));
  // The actions run after the reply is built but before it is sent.
  for (const auto& [id, event_id] : events) menu->clicked(id, event_id);
  return e < 0 ? e : sd_bus_send(nullptr, raw, nullptr);
}

int DbusMenu::about_to_show(sd_bus_message* m, void* self, sd_bus_error* error) {
  auto* menu = static_cast<DbusMenu*>(self);
  int32_t id = 0;
  const int e = sd_bus_message_read(m, "i", &id);
  if (e < 0) return e;
  if (id != 0 && menu->item(id) == nullptr) return sd_bus_error_set(error, unknown_id, "no such menu item");
  // True when refresh found a changed layout, which tells the panel to fetch the layout again.
  return sd_bus_reply_method_return(m, "b", static_cast<int>(menu->refresh()));
}

int DbusMenu::about_to_show_group(sd_bus_message* m, void* self, sd_bus_error*) {
  auto* menu = static_cast<DbusMenu*>(self);
  const int32_t* ids = nullptr;
  size_t size = 0;
  int e = sd_bus_message_read_array(m, 'i', reinterpret_cast<const void**>(&ids), &size);
  if (e < 0) return e;
  std::vector<int32_t> unknown;
  // As in get_group_properties, size counts bytes, not ids.
  for (size_t i = 0; i < size / sizeof(int32_t); ++i) {
    if (ids[i] != 0 && menu->item(ids[i]) == nullptr) unknown.push_back(ids[i]);
  }
  const bool changed = menu->refresh();
  const int32_t root = 0;
  sd_bus_message* raw = nullptr;
  e = sd_bus_message_new_method_return(m, &raw);
  if (e < 0) return e;
  dbus::MessagePtr reply(raw);
  // The first array asks for an update of the root alone when the layout changed (sizeof root
  // bytes, one id) and is empty otherwise; the second lists the unknown ids.
  e = sd_bus_message_append_array(raw, 'i', &root, changed ? sizeof root : 0);
  if (e >= 0) e = sd_bus_message_append_array(raw, 'i', unknown.data(), unknown.size() * sizeof(int32_t));
  return e < 0 ? e : sd_bus_send(nullptr, raw, nullptr);
}

}  // namespace korvel
