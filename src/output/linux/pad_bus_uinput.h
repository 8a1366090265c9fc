#pragma once
// The gamepad bus on Linux: each channel is one uinput device that takes the
// bus requests of the gamepad logic. Plug-in creates the Xbox 360 pad, a report
// becomes the input events that changed, unplug removes the pad. Error codes are
// errno values, except that a vanished device answers as the Windows bus does (55).
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "output/linux/uinput_port.h"
#include "output/pad_bus.h"

namespace korvel {

using PortOpener = std::function<std::variant<std::unique_ptr<UinputPort>, int>()>;

class UinputPadBus final : public PadBus {
 public:
  explicit UinputPadBus(PortOpener open_port) : open_port_(std::move(open_port)) {}
  std::variant<std::unique_ptr<PadChannel>, uint32_t> open_channel() override;
  PadError::Kind failure_kind() const override { return PadError::Kind::SystemError; }
  // Games open a new event device only after udev has announced it: what is
  // written before that never reaches them, so a tap that creates the pad waits.
  double settle_seconds() const override { return 0.1; }
  bool numbers_its_pads() const override { return false; }

 private:
  PortOpener open_port_;
};

// The events that take a pad from one report to the next, SYN_REPORT last;
// empty when nothing changed.
std::vector<input_event> pad_events(const PadReport& before, const PadReport& after);

// The 12 bytes of a report request back into a report.
PadReport report_from_bytes(const uint8_t* bytes);

}  // namespace korvel
