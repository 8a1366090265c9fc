/*
 * Serves a GATT service with three characteristics to BlueZ and tracks which remote devices are
 * linked. export_objects puts an object manager at the application path with the service and
 * characteristic objects beneath it, which BlueZ reads during RegisterApplication, and watch_links
 * then follows device and bluetoothd lifetimes. Every method call is refused unless it comes from
 * the unique name set_bluez recorded. Writes add the writing device to links_ and hand the frame
 * to the engine; disconnects, device removals, StopNotify and bluetoothd leaving shrink links_,
 * and end_closed_links hears the set that remains.
 */
#include "ble/linux/gatt_application.h"

#include <cerrno>
#include <cstring>
#include <span>

#include "ble/linux/gatt_options.h"

namespace korvel {
namespace {

// The identity of one characteristic; get_characteristic finds it again from the object path
// sd-bus reports, so each path must be distinct.
struct CharacteristicShape {
  const char* path;
  const char* uuid;
  std::vector<const char*> flags;
};

// The properties match the Windows service (0x0C, 0x10, 0x02), each guarded by
// encryption with an authenticated pairing. Only the guard of the matching
// direction is named: BlueZ reads a read guard as the read property too.
const CharacteristicShape kFrames{"/org/korvel/app/service0/char0", "6b1e0002-9f4c-4c2a-9b8e-3d2a1c0f5e01",
                                  {"write", "write-without-response", "encrypt-authenticated-write"}};
const CharacteristicShape kLink{"/org/korvel/app/service0/char1", "6b1e0003-9f4c-4c2a-9b8e-3d2a1c0f5e01",
                                {"notify", "encrypt-authenticated-notify"}};
const CharacteristicShape kInfo{"/org/korvel/app/service0/char2", "6b1e0004-9f4c-4c2a-9b8e-3d2a1c0f5e01",
                                {"read", "encrypt-authenticated-read"}};

// Null for a path that none of the three characteristics owns, which get_characteristic answers
// with -ENOENT.
const CharacteristicShape* shape_at(const char* path) {
  for (const CharacteristicShape* shape : {&kFrames, &kLink, &kInfo}) {
    if (std::strcmp(shape->path, path) == 0) return shape;
  }
  return nullptr;
}

int get_service_uuid(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", kServiceUuid);
}

int get_primary(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "b", 1);
}

// Serves every characteristic property: UUID and Service by name, and anything else as Flags, the
// third property in the shared entries.
int get_characteristic(sd_bus*, const char* path, const char*, const char* property, sd_bus_message* reply, void*,
                       sd_bus_error*) {
  const CharacteristicShape* shape = shape_at(path);
  if (!shape) return -ENOENT;
  if (std::strcmp(property, "UUID") == 0) return sd_bus_message_append(reply, "s", shape->uuid);
  if (std::strcmp(property, "Service") == 0) return sd_bus_message_append(reply, "o", kServicePath);
  // r carries the first failure forward, so after it no more flags are appended and the container
  // is not closed.
  int r = sd_bus_message_open_container(reply, 'a', "s");
  for (const char* flag : shape->flags) {
    if (r >= 0) r = sd_bus_message_append(reply, "s", flag);
  }
  return r < 0 ? r : sd_bus_message_close_container(reply);
}

// All three characteristics share these entries; the path passed to get_characteristic tells them
// apart.
#define KORVEL_CHARACTERISTIC_PROPERTIES                                                  \
  SD_BUS_PROPERTY("UUID", "s", get_characteristic, 0, SD_BUS_VTABLE_PROPERTY_CONST),      \
      SD_BUS_PROPERTY("Service", "o", get_characteristic, 0, SD_BUS_VTABLE_PROPERTY_CONST), \
      SD_BUS_PROPERTY("Flags", "as", get_characteristic, 0, SD_BUS_VTABLE_PROPERTY_CONST)

const sd_bus_vtable kServiceVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("UUID", "s", get_service_uuid, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Primary", "b", get_primary, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

constexpr const char* kInvalidArguments = "org.bluez.Error.InvalidArguments";
constexpr const char* kNotPermitted = "org.bluez.Error.NotPermitted";
constexpr const char* kCharacteristicInterface = "org.bluez.GattCharacteristic1";

}  // namespace

void GattApplication::set_bluez(std::string unique_name) { context_.bluez = std::move(unique_name); }

// No sender, or no owner recorded yet by set_bluez, refuses the call, so nothing is served before
// an adapter has been chosen.
bool GattApplication::from_bluez(sd_bus_message* call) const {
  const char* sender = sd_bus_message_get_sender(call);
  return sender && !context_.bluez.empty() && context_.bluez == sender;
}

int GattApplication::read_value(sd_bus_message* call, void* self, sd_bus_error* error) {
  auto& app = *static_cast<GattApplication*>(self);
  if (!app.from_bluez(call)) return sd_bus_error_set(error, kNotPermitted, "only BlueZ may read");
  GattOptions options;
  if (read_gatt_options(call, options) < 0) return sd_bus_error_set(error, kInvalidArguments, "malformed options");

  const auto& sources = app.context_.sources;
  // The record is rebuilt on every read from the addresses and name current at that moment.
  const std::vector<uint8_t> record = build_read_record(app.context_.inputs, sources.addresses(), sources.name());
  const std::span<const uint8_t> value = korvel::read_value(record, options.offset);
  // The reply is built by hand because the value is a byte span; sd_bus_send with no bus sends on
  // the call's own bus.
  sd_bus_message* raw = nullptr;
  int r = sd_bus_message_new_method_return(call, &raw);
  if (r < 0) return r;
  dbus::MessagePtr reply(raw);
  r = sd_bus_message_append_array(reply.get(), 'y', value.data(), value.size());
  return r < 0 ? r : sd_bus_send(nullptr, reply.get(), nullptr);
}

int GattApplication::write_value(sd_bus_message* call, void* self, sd_bus_error* error) {
  auto& app = *static_cast<GattApplication*>(self);
  if (!app.from_bluez(call)) return sd_bus_error_set(error, kNotPermitted, "only BlueZ may write");
  const void* bytes = nullptr;
  size_t size = 0;
  GattOptions options;
  // Value and options are read in signature order (ay, then a{sv}); either failing gives
  // InvalidArguments.
  if (sd_bus_message_read_array(call, 'y', &bytes, &size) < 0 || read_gatt_options(call, options) < 0) {
    return sd_bus_error_set(error, kInvalidArguments, "malformed value or options");
  }
  // The writing device stands for the remote's link.
  if (!options.device) return sd_bus_error_set(error, kInvalidArguments, "no device");
  // BlueZ's device option is the device's object path, the same path that device_changed and
  // objects_removed later pass to link_gone.
  LinkId link(options.device->begin(), options.device->end());
  // The link is recorded before the frame is handed on, so a later disconnect of this device can
  // end it.
  app.links_.insert(link);
  // Each delivered value is one whole frame; its offset is not looked at.
  const std::span<const uint8_t> value(static_cast<const uint8_t*>(bytes), size);
  take_bluetooth_write(*app.context_.engine, value, link, app.context_.start_time);
  // A write without response gets no answer (BlueZ doesn't wait for one).
  return write_wants_answer(options) ? sd_bus_reply_method_return(call, "") : 1;
}

int GattApplication::start_notify(sd_bus_message* call, void* self, sd_bus_error* error) {
  // Nothing is ever sent on the link characteristic: a subscription only stands for a link.
  if (!static_cast<GattApplication*>(self)->from_bluez(call)) {
    return sd_bus_error_set(error, kNotPermitted, "only BlueZ may subscribe");
  }
  return sd_bus_reply_method_return(call, "");
}

int GattApplication::stop_notify(sd_bus_message* call, void* self, sd_bus_error* error) {
  auto& app = *static_cast<GattApplication*>(self);
  if (!app.from_bluez(call)) return sd_bus_error_set(error, kNotPermitted, "only BlueZ may unsubscribe");
  // BlueZ calls this only when the last subscriber has left (it names no device):
  // an empty subscriber set ends every Bluetooth session.
  app.every_link_gone();
  return sd_bus_reply_method_return(call, "");
}

// The object manager comes first so BlueZ can enumerate the application path; each slot is kept in
// slots_ as it is added, and the first failure returns with the earlier slots still held.
int GattApplication::export_objects(sd_bus* bus) {
  // The vtables are static because sd-bus keeps pointing at them while the objects are exported.
  static const sd_bus_vtable frames[] = {
      SD_BUS_VTABLE_START(0),
      KORVEL_CHARACTERISTIC_PROPERTIES,
      SD_BUS_METHOD("WriteValue", "aya{sv}", "", write_value, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END,
  };
  static const sd_bus_vtable link[] = {
      SD_BUS_VTABLE_START(0),
      KORVEL_CHARACTERISTIC_PROPERTIES,
      SD_BUS_METHOD("StartNotify", "", "", start_notify, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("StopNotify", "", "", stop_notify, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END,
  };
  static const sd_bus_vtable info[] = {
      SD_BUS_VTABLE_START(0),
      KORVEL_CHARACTERISTIC_PROPERTIES,
      SD_BUS_METHOD("ReadValue", "a{sv}", "ay", read_value, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END,
  };
  struct Export {
    const char* path;
    const char* interface;
    const sd_bus_vtable* vtable;
  };
  // Frames gets WriteValue only, link StartNotify and StopNotify, info ReadValue only, matching
  // the flags each shape declares.
  const Export exports[] = {
      {kServicePath, "org.bluez.GattService1", kServiceVtable},
      {kFrames.path, kCharacteristicInterface, frames},
      {kLink.path, kCharacteristicInterface, link},
      {kInfo.path, kCharacteristicInterface, info},
  };
  sd_bus_slot* slot = nullptr;
  int r = sd_bus_add_object_manager(bus, &slot, kApplicationPath);
  if (r < 0) return r;
  slots_.emplace_back(slot);
  for (const Export& e : exports) {
    r = sd_bus_add_object_vtable(bus, &slot, e.path, e.interface, e.vtable, this);
    if (r < 0) return r;
    slots_.emplace_back(slot);
  }
  return 0;
}

// end_closed_links receives the links still open, not the one that closed.
void GattApplication::link_gone(const char* device) {
  links_.erase(LinkId(device, device + std::strlen(device)));
  end_closed_links(*context_.engine, links_);
}

void GattApplication::every_link_gone() {
  links_.clear();
  end_closed_links(*context_.engine, links_);
}

int GattApplication::device_changed(sd_bus_message* signal, void* self, sd_bus_error*) {
  const char* interface = nullptr;
  if (sd_bus_message_read(signal, "s", &interface) < 0 || std::strcmp(interface, "org.bluez.Device1") != 0) return 0;
  if (sd_bus_message_enter_container(signal, 'a', "{sv}") < 0) return 0;
  // Walks the changed-properties dictionary entry by entry; only Connected is decoded, and every
  // other value is skipped.
  while (sd_bus_message_enter_container(signal, 'e', "sv") > 0) {
    const char* name = nullptr;
    // Starts at 1 so that nothing ends unless a false value was actually read.
    int connected = 1;
    if (sd_bus_message_read(signal, "s", &name) < 0) return 0;
    if (std::strcmp(name, "Connected") == 0) {
      if (sd_bus_message_read(signal, "v", "b", &connected) < 0) return 0;
      // The signal's path is the device object, the same string a write stored as its link.
      if (!connected) static_cast<GattApplication*>(self)->link_gone(sd_bus_message_get_path(signal));
    } else if (sd_bus_message_skip(signal, "v") < 0) {
      return 0;
    }
    // Any parse failure stops the walk, leaving the remaining entries unread.
    if (sd_bus_message_exit_container(signal) < 0) return 0;
  }
  return 0;
}

// Removal of a device object ends its link even when no Connected=false came first; other removed
// interfaces on the path are ignored.
int GattApplication::objects_removed(sd_bus_message* signal, void* self, sd_bus_error*) {
  const char* path = nullptr;
  if (sd_bus_message_read(signal, "o", &path) < 0) return 0;
  if (sd_bus_message_enter_container(signal, 'a', "s") < 0) return 0;
  const char* interface = nullptr;
  while (sd_bus_message_read(signal, "s", &interface) > 0) {
    if (std::strcmp(interface, "org.bluez.Device1") == 0) {
      static_cast<GattApplication*>(self)->link_gone(path);
      break;
    }
  }
  return 0;
}

int GattApplication::bluez_owner_changed(sd_bus_message* signal, void* self, sd_bus_error*) {
  const char* name = nullptr;
  const char* old_owner = nullptr;
  const char* new_owner = nullptr;
  if (sd_bus_message_read(signal, "sss", &name, &old_owner, &new_owner) < 0) return 0;
  auto& app = *static_cast<GattApplication*>(self);
  // Links are cleared when the unique name recorded by set_bluez gives up org.bluez.
  if (old_owner && app.context_.bluez == old_owner) {
    // bluetoothd went away: every link went with it.
    app.every_link_gone();
  }
  return 0;
}

// These matches run beside BluezRegistration's own, so an InterfacesRemoved or NameOwnerChanged
// reaches both handlers separately.
int GattApplication::watch_links(sd_bus* bus) {
  const dbus::SignalWatch watches[] = {
      {"type='signal',sender='org.bluez',path_namespace='/org/bluez',interface='org.freedesktop.DBus.Properties',"
       "member='PropertiesChanged',arg0='org.bluez.Device1'",
       device_changed},
      {"type='signal',sender='org.bluez',interface='org.freedesktop.DBus.ObjectManager',member='InterfacesRemoved'",
       objects_removed},
      {"type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
       "arg0='org.bluez'",
       bluez_owner_changed},
  };
  return dbus::watch_signals(bus, watches, this, slots_);
}

}  // namespace korvel
