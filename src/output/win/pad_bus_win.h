#pragma once
// The gamepad bus driver through its device interface.
#include <memory>
#include <variant>

#include "output/pad_bus.h"
#include "output/pad_error.h"

namespace korvel {

// The start-up probe: the opened bus, or why there is none.
std::variant<std::unique_ptr<PadBus>, PadError> probe_bus();

}  // namespace korvel
