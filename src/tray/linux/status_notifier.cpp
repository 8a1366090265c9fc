/*
 * Serves the tray icon as a StatusNotifierItem object on the session bus and registers it with the
 * watcher. start() takes a per-process bus name, installs the vtable whose getter reads the
 * current pixmaps and tooltip from this object, follows the watcher's NameOwnerChanged and sends
 * the first registration, whose outcome reaches the Registered callback through register_answered.
 * show and set_dark_panel rebuild the pixmaps and emit NewIcon or NewToolTip so panels read the
 * properties again, but only after start has served the object. ContextMenu and Activate go to
 * MenuWanted.
 */
#include "tray/linux/status_notifier.h"

#include <unistd.h>

#include <string_view>

#include "tray/linux/dbus_menu.h"

namespace korvel {
namespace {

constexpr char item_path[] = "/StatusNotifierItem";
constexpr char item_interface[] = "org.kde.StatusNotifierItem";
constexpr char watcher_name[] = "org.kde.StatusNotifierWatcher";

// Writes an a(iiay) array with one struct of width, height and bytes per pixmap. The first
// negative result stops every later append and is returned; an empty vector gives an empty array,
// which is how absent icons are sent.
int append_pixmaps(sd_bus_message* r, const std::vector<IconPixmap>& pixmaps) {
  int e = sd_bus_message_open_container(r, 'a', "(iiay)");
  for (const IconPixmap& p : pixmaps) {
    if (e >= 0) e = sd_bus_message_open_container(r, 'r', "iiay");
    if (e >= 0) e = sd_bus_message_append(r, "ii", p.width, p.height);
    if (e >= 0) e = sd_bus_message_append_array(r, 'y', p.argb.data(), p.argb.size());
    if (e >= 0) e = sd_bus_message_close_container(r);
  }
  return e < 0 ? e : sd_bus_message_close_container(r);
}

}  // namespace

// The name carries the process id, e.g. pid 4321 gives org.kde.StatusNotifierItem-4321-1, so two
// running copies don't ask for the same name.
StatusNotifier::StatusNotifier(sd_bus* bus, Registered registered, MenuWanted menu_wanted)
    : bus_(bus),
      registered_(std::move(registered)),
      menu_wanted_(std::move(menu_wanted)),
      service_("org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1") {}

bool StatusNotifier::start(std::string& failure) {
  // One static table for every instance; the userdata passed with it is this object, which each
  // handler casts back. Properties flagged PROPERTY_CONST may be cached by clients; the others are
  // announced through the New* signals.
  static const sd_bus_vtable vtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_PROPERTY("Category", "s", &StatusNotifier::get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("Id", "s", &StatusNotifier::get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("Title", "s", &StatusNotifier::get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("Status", "s", &StatusNotifier::get_property, 0, 0),
      SD_BUS_PROPERTY("WindowId", "i", &StatusNotifier::get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("IconThemePath", "s", &StatusNotifier::get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("IconName", "s", &StatusNotifier::get_property, 0, 0),
      SD_BUS_PROPERTY("IconPixmap", "a(iiay)", &StatusNotifier::get_property, 0, 0),
      SD_BUS_PROPERTY("OverlayIconName", "s", &StatusNotifier::get_property, 0, 0),
      SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", &StatusNotifier::get_property, 0, 0),
      SD_BUS_PROPERTY("AttentionIconName", "s", &StatusNotifier::get_property, 0, 0),
      SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", &StatusNotifier::get_property, 0, 0),
      SD_BUS_PROPERTY("AttentionMovieName", "s", &StatusNotifier::get_property, 0, 0),
      SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", &StatusNotifier::get_property, 0, 0),
      SD_BUS_PROPERTY("ItemIsMenu", "b", &StatusNotifier::get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("Menu", "o", &StatusNotifier::get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      // Panels that draw the menu never call these; one that doesn't (swaybar) calls
      // ContextMenu on a right click, and on a left click too since the item is its
      // menu (Activate otherwise). Either way the menu comes as a notification.
      SD_BUS_METHOD("ContextMenu", "ii", "", &StatusNotifier::menu_call, 0),
      SD_BUS_METHOD("Activate", "ii", "", &StatusNotifier::menu_call, 0),
      SD_BUS_METHOD("SecondaryActivate", "ii", "", &StatusNotifier::ignore_call, 0),
      SD_BUS_METHOD("Scroll", "is", "", &StatusNotifier::ignore_call, 0),
      SD_BUS_SIGNAL("NewTitle", "", 0),
      SD_BUS_SIGNAL("NewIcon", "", 0),
      SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
      SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
      SD_BUS_SIGNAL("NewToolTip", "", 0),
      SD_BUS_SIGNAL("NewStatus", "s", 0),
      SD_BUS_VTABLE_END,
  };

  // With flags 0 the call fails instead of queuing when another connection already owns the name.
  int e = sd_bus_request_name(bus_, service_.c_str(), 0);
  if (e < 0) {
    failure = "can't take the name " + service_ + " (" + dbus::errno_text(e) + ")";
    return false;
  }
  sd_bus_slot* slot = nullptr;
  e = sd_bus_add_object_vtable(bus_, &slot, item_path, item_interface, vtable, this);
  if (e < 0) {
    failure = "can't serve " + std::string(item_path) + " (" + dbus::errno_text(e) + ")";
    return false;
  }
  // From here object_ owns the slot; show and set_dark_panel test it before sending any signal.
  object_.reset(slot);
  // Follow the watcher's name before the first registration, so that a watcher
  // starting in between is not missed.
  e = sd_bus_add_match(bus_, &slot,
                       "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                       "member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'",
                       &StatusNotifier::watcher_changed, this);
  // A failed match is not fatal: the item is still served and registered once, but a watcher that
  // restarts later goes unnoticed.
  if (e >= 0) watcher_match_.reset(slot);
  // Registration is asynchronous: start returns true once the object is served, and the watcher's
  // answer arrives later while sd_bus_process runs.
  register_item();
  return true;
}

// The pixmaps are rebuilt even before start, so the first property read after serving finds them
// ready.
void StatusNotifier::show(bool connected, std::string tooltip) {
  connected_ = connected;
  pixmaps_ = status_icon_pixmaps(connected_, dark_panel_);
  tooltip_ = std::move(tooltip);
  if (object_ == nullptr) return;
  sd_bus_emit_signal(bus_, item_path, item_interface, "NewIcon", nullptr);
  sd_bus_emit_signal(bus_, item_path, item_interface, "NewToolTip", nullptr);
}

// An unchanged value returns early, so a repeated colour-scheme report renders no pixmaps and
// sends no NewIcon.
void StatusNotifier::set_dark_panel(bool dark) {
  if (dark == dark_panel_) return;
  dark_panel_ = dark;
  pixmaps_ = status_icon_pixmaps(connected_, dark_panel_);
  if (object_ != nullptr) sd_bus_emit_signal(bus_, item_path, item_interface, "NewIcon", nullptr);
}

// Runs from start and again each time the watcher gains an owner. When the call can't even be
// sent, Refused is reported at once with the errno text.
void StatusNotifier::register_item() {
  sd_bus_slot* slot = nullptr;
  const int e = sd_bus_call_method_async(bus_, &slot, watcher_name, "/StatusNotifierWatcher", watcher_name,
                                         "RegisterStatusNotifierItem", &StatusNotifier::register_answered, this, "s",
                                         service_.c_str());
  if (e < 0) {
    registered_(Registration::Refused, dbus::errno_text(e));
    return;
  }
  pending_.reset(slot);  // a newer registration drops the answer to an older one
}

// No error means Shown; ServiceUnknown or NameHasNoOwner mean nobody owns the watcher's name,
// hence NoWatcher; any other error is the watcher's refusal. Returning 0 marks the reply as
// handled.
int StatusNotifier::register_answered(sd_bus_message* m, void* self, sd_bus_error*) {
  auto* item = static_cast<StatusNotifier*>(self);
  const sd_bus_error* error = sd_bus_message_get_error(m);
  if (error == nullptr) {
    item->registered_(Registration::Shown, {});
  } else if (sd_bus_error_has_names(error, SD_BUS_ERROR_SERVICE_UNKNOWN, SD_BUS_ERROR_NAME_HAS_NO_OWNER)) {
    item->registered_(Registration::NoWatcher, dbus::error_text(error));
  } else {
    item->registered_(Registration::Refused, dbus::error_text(error));
  }
  return 0;
}

int StatusNotifier::watcher_changed(sd_bus_message* m, void* self, sd_bus_error*) {
  const char* name = nullptr;
  const char* old_owner = nullptr;
  const char* new_owner = nullptr;
  if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return 0;
  // An empty new owner means the watcher left; only its arrival starts a new registration.
  if (std::string_view(name) == watcher_name && *new_owner != '\0') static_cast<StatusNotifier*>(self)->register_item();
  return 0;
}

// SecondaryActivate and Scroll are answered with an empty reply and have no other effect.
int StatusNotifier::ignore_call(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

int StatusNotifier::menu_call(sd_bus_message* m, void* self, sd_bus_error*) {
  static_cast<StatusNotifier*>(self)->menu_wanted_();  // where the click was doesn't matter to a notification
  return sd_bus_reply_method_return(m, "");
}

// One getter for every property, chosen by name; only IconPixmap and the tooltip text read the
// object's state. The last line answers the remaining string properties (IconThemePath, IconName,
// OverlayIconName, AttentionIconName, AttentionMovieName) with an empty string.
int StatusNotifier::get_property(sd_bus*, const char*, const char*, const char* property, sd_bus_message* r,
                                 void* self, sd_bus_error*) {
  const auto* item = static_cast<const StatusNotifier*>(self);
  const std::string_view name = property;
  if (name == "Category") return sd_bus_message_append(r, "s", "ApplicationStatus");
  if (name == "Id") return sd_bus_message_append(r, "s", "korvel");
  if (name == "Title") return sd_bus_message_append(r, "s", "Korvel");
  if (name == "Status") return sd_bus_message_append(r, "s", "Active");
  if (name == "WindowId") return sd_bus_message_append(r, "i", 0);
  if (name == "IconPixmap") return append_pixmaps(r, item->pixmaps_);
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return append_pixmaps(r, {});
  // Any click opens the menu, as on Windows: panels that draw menus do so on a left click too.
  if (name == "ItemIsMenu") return sd_bus_message_append(r, "b", 1);
  if (name == "Menu") return sd_bus_message_append(r, "o", menu_object_path);
  // The tooltip is (icon name, pixmaps, title, text): the title carries tooltip_, and the rest
  // stay empty. The first error stops the rest and is returned.
  if (name == "ToolTip") {
    int e = sd_bus_message_open_container(r, 'r', "sa(iiay)ss");
    if (e >= 0) e = sd_bus_message_append(r, "s", "");
    if (e >= 0) e = append_pixmaps(r, {});
    if (e >= 0) e = sd_bus_message_append(r, "ss", item->tooltip_.c_str(), "");
    return e < 0 ? e : sd_bus_message_close_container(r);
  }
  return sd_bus_message_append(r, "s", "");  // the icon, theme and movie names: none
}

}  // namespace korvel
