#pragma once
// The GATT application that BlueZ publishes for the receiver: an object
// manager over one primary service and its three characteristics, with the
// request handlers behind them, and the watch on remote devices whose links end.
// Everything here runs on the bus thread.
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "base/linux/dbus.h"
#include "ble/link_sessions.h"
#include "ble/read_record.h"
#include "engine/engine.h"

namespace korvel {

inline constexpr const char* kApplicationPath = "/org/korvel/app";
inline constexpr const char* kServicePath = "/org/korvel/app/service0";
inline constexpr const char* kServiceUuid = "6b1e0001-9f4c-4c2a-9b8e-3d2a1c0f5e01";

struct GattContext {
  SharedEngine engine;
  std::chrono::steady_clock::time_point start_time;
  ReadRecordInputs inputs;
  ReadSources sources;
  // The unique bus name of org.bluez's owner: the only caller the handlers answer.
  std::string bluez;
};

class GattApplication {
 public:
  explicit GattApplication(GattContext context) : context_(std::move(context)) {}
  GattApplication(const GattApplication&) = delete;
  GattApplication& operator=(const GattApplication&) = delete;

  // Exports the object tree on this connection. A negative errno on failure.
  int export_objects(sd_bus* bus);

  // Whether the call comes from the current owner of org.bluez.
  bool from_bluez(sd_bus_message* call) const;

  // The unique name that BlueZ answers from now (it changes when bluetoothd restarts).
  void set_bluez(std::string unique_name);

  // Follows remote devices: one that disconnects or goes away ends the sessions
  // of its link; BlueZ leaving the bus, or the last subscriber of the link
  // characteristic leaving, ends every Bluetooth session.
  int watch_links(sd_bus* bus);

 private:
  static int read_value(sd_bus_message* call, void* self, sd_bus_error* error);
  static int write_value(sd_bus_message* call, void* self, sd_bus_error* error);
  static int start_notify(sd_bus_message* call, void* self, sd_bus_error* error);
  static int stop_notify(sd_bus_message* call, void* self, sd_bus_error* error);
  static int device_changed(sd_bus_message* signal, void* self, sd_bus_error* error);
  static int objects_removed(sd_bus_message* signal, void* self, sd_bus_error* error);
  static int bluez_owner_changed(sd_bus_message* signal, void* self, sd_bus_error* error);

  void link_gone(const char* device);
  void every_link_gone();

  GattContext context_;
  std::set<LinkId> links_;  // devices that wrote and have not disconnected since
  std::vector<dbus::SlotPtr> slots_;
};

}  // namespace korvel
