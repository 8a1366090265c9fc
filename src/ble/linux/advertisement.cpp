/*
 * Serves the LEAdvertisement1 object that BlueZ reads when the advertisement is registered: one
 * getter answers all four constant properties, and Release replies at once and then passes the
 * call to whatever handler on_release set. export_object must succeed before any registration
 * names kAdvertisementPath, and the object stays on the bus while slot_ holds its slot.
 */
#include "ble/linux/advertisement.h"

#include <cstring>

#include "ble/linux/gatt_application.h"
#include "ble/read_record.h"

namespace korvel {

Advertisement::Advertisement(std::string_view computer_name)
    : local_name_(cut_at_character(computer_name, kAdvertisedNameMax)) {}

// Any property other than Type, ServiceUUIDs or LocalName is answered as Discoverable, true, since
// the vtable lists only those four.
int Advertisement::get_property(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                                void* self, sd_bus_error*) {
  if (std::strcmp(property, "Type") == 0) return sd_bus_message_append(reply, "s", "peripheral");
  if (std::strcmp(property, "ServiceUUIDs") == 0) return sd_bus_message_append(reply, "as", 1, kServiceUuid);
  if (std::strcmp(property, "LocalName") == 0) {
    return sd_bus_message_append(reply, "s", static_cast<Advertisement*>(self)->local_name_.c_str());
  }
  return sd_bus_message_append(reply, "b", 1);  // Discoverable
}

// The reply is queued before the handler runs, so BlueZ gets its answer whatever the handler then
// starts.
int Advertisement::release(sd_bus_message* call, void* self, sd_bus_error*) {
  // BlueZ dropped the advertisement (adapter gone or reset, bluetoothd stopping).
  const int r = sd_bus_reply_method_return(call, "");
  auto& advertisement = *static_cast<Advertisement*>(self);
  if (advertisement.released_) advertisement.released_(call);
  return r;
}

int Advertisement::export_object(sd_bus* bus) {
  static const sd_bus_vtable vtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_PROPERTY("Type", "s", get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("ServiceUUIDs", "as", get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("LocalName", "s", get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("Discoverable", "b", get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_METHOD("Release", "", "", release, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END,
  };
  sd_bus_slot* slot = nullptr;
  // The vtable is static because sd-bus keeps pointing at it while the object is exported.
  const int r = sd_bus_add_object_vtable(bus, &slot, kAdvertisementPath, "org.bluez.LEAdvertisement1", vtable, this);
  if (r >= 0) slot_.reset(slot);
  return r;
}

}  // namespace korvel
