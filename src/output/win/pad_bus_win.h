#pragma once
// The gamepad bus driver through its device interface.
#include <functional>
#include <memory>
#include <variant>

#include "output/pad_bus.h"
#include "output/pad_error.h"

namespace korvel {

// The start-up probe: the opened bus, or why there is none.
std::variant<std::unique_ptr<PadBus>, PadError> probe_bus();

// The cheap signs of the driver, for watching it while it is missing:
// whether its service is registered (a registry read),
bool bus_service_registered();
// and a check whether the bus's device interface has arrived since the last
// check. Where the system can't notify arrivals, the check is always true.
// Called once: the notification lasts as long as the process.
std::function<bool()> watch_bus_arrivals();

}  // namespace korvel
