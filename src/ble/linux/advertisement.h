#pragma once
// The LE advertisement that BlueZ sends for the receiver: connectable,
// discoverable, naming the service and the computer.
#include <functional>
#include <string>
#include <string_view>

#include "base/linux/dbus.h"

namespace korvel {

inline constexpr const char* kAdvertisementPath = "/org/korvel/advertisement0";

// Next to the flags and one 128-bit service UUID, 31 bytes leave room for 8
// bytes of name: a longer name is cut at a character boundary.
inline constexpr size_t kAdvertisedNameMax = 8;

class Advertisement {
 public:
  explicit Advertisement(std::string_view computer_name);

  // Exports the LEAdvertisement1 object. A negative errno on failure.
  int export_object(sd_bus* bus);

  const std::string& local_name() const { return local_name_; }

  // What to do when Release is called (by BlueZ, when it no longer sends the advertisement).
  void on_release(std::function<void(sd_bus_message*)> released) { released_ = std::move(released); }

 private:
  static int get_property(sd_bus* bus, const char* path, const char* interface, const char* property,
                          sd_bus_message* reply, void* self, sd_bus_error* error);
  static int release(sd_bus_message* call, void* self, sd_bus_error* error);

  std::string local_name_;
  std::function<void(sd_bus_message*)> released_;
  dbus::SlotPtr slot_;
};

}  // namespace korvel
