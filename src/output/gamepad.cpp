/*
 * Drives one virtual Xbox 360 controller over a PadBus. Each button, stick or release change
 * updates report_ and goes through send_pad, which creates the target on first need: open a
 * channel, plug in a serial, wait until it is ready. On a bus with a settle time, reports are held
 * until tick flushes them in order. Any failure unplugs the target and sets given_up_, so no pad
 * is made again.
 */
#include "output/gamepad.h"

#include <string>
#include <utility>

#include "base/log.h"

namespace korvel {
namespace {

// The highest serial plug_in tries, starting from 1.
constexpr uint32_t kLastSerial = 65534;
// A bound on the reports held while a pad settles; beyond it the latest replaces the last.
constexpr size_t kHeldReports = 64;

void log_creation_failure(const std::string& why) { log_line("Can't create the gamepad: " + why); }

}  // namespace

Gamepad::Gamepad(std::unique_ptr<PadBus> bus) : bus_(std::move(bus)) {}

void Gamepad::button(uint16_t button, bool down) {
  // Sends only when set_button returns true.
  if (report_.set_button(button, down)) send_pad();
}

void Gamepad::sticks(int16_t lx, int16_t ly, int16_t rx, int16_t ry) {
  report_.set_sticks(lx, ly, rx, ry);
  send_pad();
}

// Clears every button and stick, but sends only to a pad that already exists.
void Gamepad::release() {
  report_ = PadReport{};
  // A release never creates the pad.
  if (target_) send_pad();
}

void Gamepad::tick(double now) {
  if (!settling_) return;
  // The deadline counts from the first tick after creation, not from creation itself.
  if (!settled_at_) settled_at_ = now + bus_->settle_seconds();
  if (now < *settled_at_) return;
  settling_ = false;
  // held_ is emptied before sending, so reports left over when the pad is lost are dropped.
  for (const PadReport& report : std::exchange(held_, {})) {
    if (!target_) return;  // lost on the way
    send_report(report);
  }
}

void Gamepad::send_pad() {
  if (!target_) {
    // A failed creation is never retried.
    if (given_up_) return;
    target_ = create();
    if (!target_) {
      given_up_ = true;
      return;
    }
    // With a settle time of 0 or less, reports go out at once.
    settling_ = bus_->settle_seconds() > 0.0;
  }
  if (settling_) {
    // At 64 held reports, the 64th is replaced, so the newest always survives.
    if (held_.size() == kHeldReports) held_.pop_back();
    held_.push_back(report_);
    return;
  }
  send_report(report_);
}

void Gamepad::send_report(const PadReport& report) {
  std::optional<PadError> error;
  if (target_->serial == 0) {
    error = PadError{PadError::Kind::NotPluggedIn};
  } else if (auto code = target_->channel->send(report_request(target_->serial, report))) {
    // kErrorDevNotExist means the bus no longer knows the target.
    error = *code == kErrorDevNotExist ? PadError{PadError::Kind::TargetNotReady}
                                       : PadError{bus_->failure_kind(), *code};
  }
  if (!error) return;
  log_line("Gamepad: lost (" + pad_error_text(*error) + ").");
  // unplug clears the serial only when the bus accepts the request.
  unplug(*target_);
  target_.reset();
  given_up_ = true;
}

std::optional<Gamepad::Target> Gamepad::create() {
  if (!bus_) {
    log_creation_failure("no driver");
    return std::nullopt;
  }
  auto channel = bus_->open_channel();
  if (auto* code = std::get_if<uint32_t>(&channel)) {
    log_creation_failure(pad_error_text({bus_->failure_kind(), *code}));
    return std::nullopt;
  }
  Target target{std::move(std::get<std::unique_ptr<PadChannel>>(channel))};
  std::optional<PadError> error = plug_in(target);
  if (!error) error = wait_ready(target);
  if (error) {
    unplug(target);
    log_creation_failure(pad_error_text(*error));
    return std::nullopt;  // the channel closes with the target
  }
  log_line("Gamepad created (Xbox 360 controller).");
  return target;
}

std::optional<PadError> Gamepad::plug_in(Target& target) const {
  if (target.serial != 0) return PadError{PadError::Kind::AlreadyConnected};
  // When the bus numbers its pads, a refused serial moves on to the next one. Otherwise the first
  // refusal is the error.
  for (uint32_t serial = 1; serial <= kLastSerial; ++serial) {
    const auto code = target.channel->send(plug_in_request(serial, target.vendor_id, target.product_id));
    if (!code) {
      target.serial = serial;
      return std::nullopt;
    }
    if (!bus_->numbers_its_pads()) return PadError{bus_->failure_kind(), *code};
  }
  return PadError{PadError::Kind::NoFreeSlot};
}

std::optional<PadError> Gamepad::wait_ready(Target& target) const {
  if (target.serial == 0) return PadError{PadError::Kind::NotPluggedIn};
  const auto code = target.channel->send(wait_ready_request(target.serial));
  // Buses that do not know the request answer ERROR_INVALID_PARAMETER; the pad works all the same.
  if (!code || *code == kErrorInvalidParameter) return std::nullopt;
  return PadError{bus_->failure_kind(), *code};
}

void Gamepad::unplug(Target& target) {
  if (target.serial == 0) return;
  if (!target.channel->send(unplug_request(target.serial))) target.serial = 0;
}

}  // namespace korvel
