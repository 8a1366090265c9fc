#pragma once
// Which Bluetooth adapter the receiver publishes on, from BlueZ's object list.
#include <systemd/sd-bus.h>

#include <string>
#include <variant>
#include <vector>

namespace korvel {

struct AdapterState {
  std::string path;         // "/org/bluez/hci0"
  bool powered = false;
  bool peripheral = false;  // BlueZ offers GattManager1 and LEAdvertisingManager1 on it
};

// Reads the adapters out of a GetManagedObjects reply (a{oa{sa{sv}}}). A
// negative errno when the reply doesn't have that shape.
int read_adapters(sd_bus_message* reply, std::vector<AdapterState>& adapters);

struct NoAdapter {
  std::string reason;
};

// The first powered adapter (hci0 before hci1 before hci10) that can act as a
// peripheral, else why none serves.
std::variant<std::string, NoAdapter> choose_adapter(std::vector<AdapterState> adapters);

}  // namespace korvel
