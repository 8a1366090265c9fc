/*
 * Reads BlueZ's managed-objects reply into adapter states and chooses an adapter to serve from.
 * read_adapters walks each object path, and read_interfaces reads that object's interface list,
 * recording Powered and whether both the GATT and advertising managers are present. Only objects
 * with Adapter1 are kept. choose_adapter then orders them and names either the adapter to use or
 * the reason there is none.
 */
#include "ble/linux/adapter_choice.h"

#include <algorithm>
#include <cstring>

namespace korvel {
namespace {

// When the path has no '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is kept;
// "/org/bluez/hci0" gives "hci0".
std::string short_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Reads one object's interfaces (a{sa{sv}}) into the adapter it may describe.
int read_interfaces(sd_bus_message* reply, AdapterState& adapter, bool& is_adapter) {
  int r = sd_bus_message_enter_container(reply, 'a', "{sa{sv}}");
  if (r < 0) return r;
  bool gatt = false;
  bool advertising = false;
  // sd-bus returns 0 once the array is exhausted, which ends the loop; a negative value is checked
  // after it.
  while ((r = sd_bus_message_enter_container(reply, 'e', "sa{sv}")) > 0) {
    const char* interface = nullptr;
    if ((r = sd_bus_message_read(reply, "s", &interface)) < 0) return r;
    if (std::strcmp(interface, "org.bluez.Adapter1") == 0) {
      is_adapter = true;
      if ((r = sd_bus_message_enter_container(reply, 'a', "{sv}")) < 0) return r;
      while ((r = sd_bus_message_enter_container(reply, 'e', "sv")) > 0) {
        const char* name = nullptr;
        if ((r = sd_bus_message_read(reply, "s", &name)) < 0) return r;
        int powered = 0;
        // Every other property, including a Powered value that can't be read as a boolean, is
        // skipped so that the cursor stays on the next entry.
        if (std::strcmp(name, "Powered") == 0 && sd_bus_message_read(reply, "v", "b", &powered) >= 0) {
          adapter.powered = powered != 0;
        } else if ((r = sd_bus_message_skip(reply, "v")) < 0) {
          return r;
        }
        if ((r = sd_bus_message_exit_container(reply)) < 0) return r;
      }
      if (r < 0 || (r = sd_bus_message_exit_container(reply)) < 0) return r;
    } else {
      gatt |= std::strcmp(interface, "org.bluez.GattManager1") == 0;
      advertising |= std::strcmp(interface, "org.bluez.LEAdvertisingManager1") == 0;
      if ((r = sd_bus_message_skip(reply, "a{sv}")) < 0) return r;
    }
    if ((r = sd_bus_message_exit_container(reply)) < 0) return r;
  }
  if (r < 0) return r;
  // peripheral needs both manager interfaces on the same object.
  adapter.peripheral = gatt && advertising;
  return sd_bus_message_exit_container(reply);
}

}  // namespace

int read_adapters(sd_bus_message* reply, std::vector<AdapterState>& adapters) {
  int r = sd_bus_message_enter_container(reply, 'a', "{oa{sa{sv}}}");
  if (r < 0) return r;
  // Each dict entry is one object path with its interfaces. Entries without Adapter1 are read
  // through and dropped.
  while ((r = sd_bus_message_enter_container(reply, 'e', "oa{sa{sv}}")) > 0) {
    const char* path = nullptr;
    if ((r = sd_bus_message_read(reply, "o", &path)) < 0) return r;
    AdapterState adapter{path};
    bool is_adapter = false;
    if ((r = read_interfaces(reply, adapter, is_adapter)) < 0) return r;
    if (is_adapter) adapters.push_back(std::move(adapter));
    if ((r = sd_bus_message_exit_container(reply)) < 0) return r;
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(reply);
}

std::variant<std::string, NoAdapter> choose_adapter(std::vector<AdapterState> adapters) {
  if (adapters.empty()) return NoAdapter{"no Bluetooth adapter"};
  // Shorter paths sort first, so "/org/bluez/hci2" comes before "/org/bluez/hci10"; paths of equal
  // length fall back to text order.
  std::sort(adapters.begin(), adapters.end(), [](const AdapterState& a, const AdapterState& b) {
    return a.path.size() != b.path.size() ? a.path.size() < b.path.size() : a.path < b.path;
  });
  const AdapterState* powered = nullptr;
  // The first powered adapter with the peripheral role wins. If none has it, the first powered one
  // names the failure, and if none is powered the first adapter is reported as off.
  for (const AdapterState& adapter : adapters) {
    if (!adapter.powered) continue;
    if (adapter.peripheral) return adapter.path;
    if (!powered) powered = &adapter;
  }
  if (powered) return NoAdapter{"BlueZ offers no LE peripheral role on " + short_name(powered->path)};
  return NoAdapter{"the Bluetooth adapter " + short_name(adapters.front().path) + " is off"};
}

}  // namespace korvel
