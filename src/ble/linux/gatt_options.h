#pragma once
// The options dictionary (a{sv}) that BlueZ hands to ReadValue and WriteValue.
#include <systemd/sd-bus.h>

#include <cstdint>
#include <optional>
#include <string>

namespace korvel {

struct GattOptions {
  uint16_t offset = 0;                // "offset", q
  std::optional<std::string> device;  // "device", o: the remote's object, its link id
  std::optional<std::string> type;    // "type", s: "command", "request" or "reliable"
};

// Reads the a{sv} at the message's read position. Options of other names are
// skipped whatever they hold; a known name with another type is refused with
// -EINVAL, as is a dictionary that doesn't parse.
int read_gatt_options(sd_bus_message* message, GattOptions& options);

// Whether a write of this type waits for an answer: all but "command" do (an
// old BlueZ sends no type at all for requests).
bool write_wants_answer(const GattOptions& options);

}  // namespace korvel
