#include "output/linux/pad_bus_uinput.h"

#include <linux/uinput.h>
#include <linux/input-event-codes.h>

#include <array>
#include <cerrno>
#include <utility>

#include "output/linux/uinput_device.h"

namespace korvel {
namespace {

// Report button bits and the keys the kernel's own Xbox driver gives them.
constexpr std::array<std::pair<uint16_t, uint16_t>, 11> kButtons{{
    {0x1000, BTN_SOUTH}, {0x2000, BTN_EAST}, {0x4000, BTN_X}, {0x8000, BTN_Y},
    {0x0100, BTN_TL}, {0x0200, BTN_TR}, {0x0020, BTN_SELECT}, {0x0010, BTN_START},
    {0x0400, BTN_MODE}, {0x0040, BTN_THUMBL}, {0x0080, BTN_THUMBR},
}};
constexpr uint16_t kPadUp = 0x0001, kPadDown = 0x0002, kPadLeft = 0x0004, kPadRight = 0x0008;

// The report's y grows upwards, an input device's downwards.
int32_t down_is_positive(int16_t y) { return y == INT16_MIN ? INT16_MAX : -y; }

int32_t hat(uint16_t buttons, uint16_t negative, uint16_t positive) {
  return ((buttons & positive) ? 1 : 0) - ((buttons & negative) ? 1 : 0);
}

class UinputPadChannel final : public PadChannel {
 public:
  explicit UinputPadChannel(std::unique_ptr<UinputPort> port) : port_(std::move(port)) {}

  std::optional<uint32_t> send(const BusRequest& request) override {
    if (request.code == kPlugInCode) return plug_in();
    if (request.code == kUnplugCode) return unplug();
    if (request.code == kReportCode) return report(request);
    return std::nullopt;  // version and wait-ready: nothing to wait for here
  }

 private:
  std::optional<uint32_t> plug_in() {
    // One channel is one pad: further serial numbers are refused without trying again.
    if (created_ || failure_) return failure_ ? failure_ : std::optional<uint32_t>(EBUSY);
    if (const int error = port_->control(UI_DEV_CREATE, 0)) {
      failure_ = static_cast<uint32_t>(error);
      return failure_;
    }
    created_ = true;
    return std::nullopt;
  }

  std::optional<uint32_t> unplug() {
    if (!created_) return std::nullopt;
    created_ = false;
    if (const int error = destroy_device(*port_)) return static_cast<uint32_t>(error);
    return std::nullopt;
  }

  std::optional<uint32_t> report(const BusRequest& request) {
    if (!created_ || request.record.size() < 20) return kErrorDevNotExist;
    const PadReport next = report_from_bytes(request.record.data() + 8);
    const auto events = pad_events(last_, next);
    if (events.empty()) return std::nullopt;
    if (const int error = port_->write_events(events)) {
      return error == ENODEV ? kErrorDevNotExist : static_cast<uint32_t>(error);
    }
    last_ = next;
    return std::nullopt;
  }

  std::unique_ptr<UinputPort> port_;
  PadReport last_;
  bool created_ = false;
  std::optional<uint32_t> failure_;
};

}  // namespace

std::variant<std::unique_ptr<PadChannel>, uint32_t> UinputPadBus::open_channel() {
  auto opened = open_port_();
  if (auto* error = std::get_if<int>(&opened)) return static_cast<uint32_t>(*error);
  auto port = std::move(std::get<std::unique_ptr<UinputPort>>(opened));
  if (const int error = declare_device(*port, pad_setup())) return static_cast<uint32_t>(error);
  return std::make_unique<UinputPadChannel>(std::move(port));
}

PadReport report_from_bytes(const uint8_t* b) {
  auto u16 = [b](int at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); };
  PadReport r;
  r.buttons = u16(0);
  r.left_trigger = b[2];
  r.right_trigger = b[3];
  r.left_x = static_cast<int16_t>(u16(4));
  r.left_y = static_cast<int16_t>(u16(6));
  r.right_x = static_cast<int16_t>(u16(8));
  r.right_y = static_cast<int16_t>(u16(10));
  return r;
}

std::vector<input_event> pad_events(const PadReport& before, const PadReport& after) {
  std::vector<input_event> out;
  for (const auto& [bit, code] : kButtons) {
    if ((before.buttons & bit) != (after.buttons & bit)) out.push_back(make_event(EV_KEY, code, (after.buttons & bit) ? 1 : 0));
  }
  auto axis = [&](uint16_t code, int32_t was, int32_t now) {
    if (was != now) out.push_back(make_event(EV_ABS, code, now));
  };
  axis(ABS_X, before.left_x, after.left_x);
  axis(ABS_Y, down_is_positive(before.left_y), down_is_positive(after.left_y));
  axis(ABS_RX, before.right_x, after.right_x);
  axis(ABS_RY, down_is_positive(before.right_y), down_is_positive(after.right_y));
  axis(ABS_Z, before.left_trigger, after.left_trigger);
  axis(ABS_RZ, before.right_trigger, after.right_trigger);
  axis(ABS_HAT0X, hat(before.buttons, kPadLeft, kPadRight), hat(after.buttons, kPadLeft, kPadRight));
  axis(ABS_HAT0Y, hat(before.buttons, kPadUp, kPadDown), hat(after.buttons, kPadUp, kPadDown));
  if (!out.empty()) out.push_back(make_event(EV_SYN, SYN_REPORT, 0));
  return out;
}

}  // namespace korvel
