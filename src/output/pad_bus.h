#pragma once
// The gamepad bus driver as the gamepad logic sees it: an opened bus from which
// each virtual pad gets a channel of its own (a duplicate of the bus handle and
// an event). Requests are sent and waited for at once.
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "output/pad_error.h"
#include "output/pad_requests.h"

namespace korvel {

class PadChannel {
 public:
  virtual ~PadChannel() = default;  // closes the duplicate and the event
  // Nothing on success, else the bus's error code (see PadBus::failure_kind).
  virtual std::optional<uint32_t> send(const BusRequest& request) = 0;
};

class PadBus {
 public:
  virtual ~PadBus() = default;
  // A new channel, or the error code of the failed call.
  virtual std::variant<std::unique_ptr<PadChannel>, uint32_t> open_channel() = 0;
  // What the bus's error codes are: Windows error codes, unless the bus speaks errno.
  virtual PadError::Kind failure_kind() const { return PadError::Kind::WinError; }
  // Seconds that a new pad's first reports wait before they go out, for a bus
  // whose readers find the new device only some time after it exists.
  virtual double settle_seconds() const { return 0.0; }
  // Whether a refused plug-in may only mean that its serial number is taken, so the
  // next one is worth a try; a bus without serial numbers has nothing else to try.
  virtual bool numbers_its_pads() const { return true; }
};

}  // namespace korvel
