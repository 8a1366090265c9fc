#pragma once
// One asynchronous method call through a BusThread, awaited from another thread.
#include <functional>
#include <future>
#include <string>

#include "base/linux/bus_thread.h"

namespace korvel::dbus {

struct CallOutcome {
  bool answered = false;   // a method return arrived (and was read)
  std::string error_name;  // of an error reply, or of a local failure
  std::string error;       // its text: "{name}: {message}"
};

// Builds the call on the bus thread, sends it with this timeout, and resolves
// the future once the answer (or the timeout's error) is in. `read` sees a
// method return on the bus thread: messages stay there, since sd-bus objects
// aren't thread-safe. If the connection closes first, the outcome is an error.
std::future<CallOutcome> call_async(BusThread& thread, std::function<int(sd_bus*, sd_bus_message**)> build,
                                    std::function<void(sd_bus_message*)> read, uint64_t timeout_us);

}  // namespace korvel::dbus
