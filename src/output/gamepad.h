#pragma once
// The virtual Xbox 360 controller: created on the bus at the first pad action,
// given up for the rest of the run after any failure.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "output/pad_bus.h"
#include "output/pad_error.h"
#include "output/pad_report.h"

namespace korvel {

class Gamepad {
 public:
  explicit Gamepad(std::unique_ptr<PadBus> bus);

  bool ready() const { return bus_ != nullptr; }
  void button(uint16_t button, bool down);
  void sticks(int16_t lx, int16_t ly, int16_t rx, int16_t ry);
  void release();
  // The engine's clock, in seconds. On a bus whose new pads must settle, the
  // reports made meanwhile are held and go out, in order, once it has settled.
  void tick(double now);

  const PadReport& report() const { return report_; }
  bool given_up() const { return given_up_; }
  // 0 while no pad is plugged in.
  uint32_t serial() const { return target_ ? target_->serial : 0; }

 private:
  struct Target {
    std::unique_ptr<PadChannel> channel;
    uint32_t serial = 0;
    uint16_t vendor_id = kPadVendorId;
    uint16_t product_id = kPadProductId;
  };

  void send_pad();
  void send_report(const PadReport& report);
  std::optional<Target> create();
  std::optional<PadError> plug_in(Target& target) const;
  std::optional<PadError> wait_ready(Target& target) const;
  static void unplug(Target& target);

  std::unique_ptr<PadBus> bus_;
  std::optional<Target> target_;
  PadReport report_;
  bool given_up_ = false;
  bool settling_ = false;
  std::optional<double> settled_at_;  // set by the first tick after creation
  std::vector<PadReport> held_;      // made while settling, oldest first
};

}  // namespace korvel
