#pragma once
// One asynchronous method call on a bus thread, answered there.
#include <functional>
#include <string>

#include "base/linux/dbus.h"

namespace korvel::dbus {

struct CallOutcome {
  bool answered = false;   // a method return arrived (and was read)
  std::string error_name;  // of an error reply, or of a local failure
  std::string error;       // its text: "{name}: {message}"
};

// What `send_call` hands on: the outcome, and the method return when there is one.
using CallDone = std::function<void(const CallOutcome& outcome, sd_bus_message* reply)>;

// Sends a call from the bus thread itself with this timeout; `done` runs there
// exactly once: with the answer, the timeout's error, the error of a call that
// can't be sent, or an error when the connection closes first.
void send_call(sd_bus* bus, sd_bus_message* call, CallDone done, uint64_t timeout_us);

}  // namespace korvel::dbus
