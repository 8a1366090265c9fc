#pragma once
// Keeps the GATT application and the advertisement registered with BlueZ: once
// at start, and again whenever bluetoothd comes back on the bus, an adapter
// appears or is switched on, or BlueZ releases the advertisement (a restart, a
// resume, a dongle plugged in again). A start that found no BlueZ or no adapter
// registers when they come. Everything here runs on the bus thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/linux/dbus.h"
#include "ble/linux/advertisement.h"
#include "ble/linux/gatt_application.h"

namespace korvel {

struct RegistrationOutcome {
  std::optional<std::string> failure;  // nothing when both are registered
  bool waiting = false;                // no BlueZ or no adapter that serves, yet
};

class BluezRegistration {
 public:
  // `changed` hears the channel's state after each loss and return: nothing
  // while advertising, else why not.
  BluezRegistration(GattApplication& application, Advertisement& advertisement, uint64_t call_timeout_us,
                    std::function<void(std::optional<std::string>)> changed);
  BluezRegistration(const BluezRegistration&) = delete;
  BluezRegistration& operator=(const BluezRegistration&) = delete;

  // The first registration; `done` hears how it went. After a failure that
  // waits for BlueZ or an adapter, the registration follows when they come.
  void start(sd_bus* bus, std::function<void(const RegistrationOutcome&)> done);

  // Follows org.bluez's owner and its adapters, and the advertisement's Release.
  int watch(sd_bus* bus);

 private:
  static int owner_changed(sd_bus_message* signal, void* self, sd_bus_error* error);
  static int adapter_changed(sd_bus_message* signal, void* self, sd_bus_error* error);
  static int objects_changed(sd_bus_message* signal, void* self, sd_bus_error* error);

  // Lists BlueZ's objects, chooses the adapter and registers what isn't yet.
  void register_all(sd_bus* bus, std::function<void(const RegistrationOutcome&)> done);
  void register_advertisement(sd_bus* bus, uint64_t attempt, std::function<void(const RegistrationOutcome&)> done);
  void lost(const std::string& why, bool everything);
  void try_again(sd_bus* bus);
  bool registered() const { return application_ && advertising_; }

  GattApplication& application_object_;
  Advertisement& advertisement_object_;
  uint64_t call_timeout_us_;
  std::function<void(std::optional<std::string>)> changed_;
  std::string adapter_;       // where the application is registered; empty while it isn't
  bool application_ = false;  // registered with BlueZ
  bool advertising_ = false;  // the advertisement is registered
  bool lost_ = false;         // not registered, and the return is still to be said
  bool registered_before_ = false;
  bool busy_ = false;         // an attempt is under way
  bool again_ = false;        // and something happened meanwhile that asks for another
  uint64_t attempt_ = 0;      // bumped by every loss: answers to older attempts are stale
  std::vector<dbus::SlotPtr> slots_;
};

}  // namespace korvel
