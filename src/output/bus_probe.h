#pragma once
// The start-up search for the gamepad bus among the interfaces of its class.
#include <cstdint>
#include <optional>
#include <string>

#include "output/pad_error.h"

namespace korvel {

// The system calls of the search, one interface at a time.
class BusProbeSteps {
 public:
  virtual ~BusProbeSteps() = default;
  // Whether an interface exists at this index; the search stops at the first gap.
  virtual bool select(uint32_t index) = 0;
  // Each step gives nothing on success, else the Windows error code.
  virtual std::optional<uint32_t> read_path() = 0;
  virtual std::optional<uint32_t> open() = 0;
  // Sends the version request on the opened interface; on refusal closes it.
  virtual bool version_accepted() = 0;
};

// Nothing when an interface was opened and accepted the version (the steps keep
// it), else the error of the last interface tried, or BusNotFound.
std::optional<PadError> find_bus(BusProbeSteps& steps);

// "Gamepad: ready (ViGEmBus found)." or the gamepad-off line with the error.
std::string probe_log_line(const std::optional<PadError>& failure);

}  // namespace korvel
