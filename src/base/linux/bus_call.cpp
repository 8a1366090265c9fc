#include "base/linux/bus_call.h"

#include <memory>

namespace korvel::dbus {
namespace {

// Lives as long as the pending call: hands on the answer when it comes, or an
// error when sd-bus drops the call unanswered (connection closed).
struct PendingCall {
  CallDone done;
  bool resolved = false;

  void resolve(const CallOutcome& outcome, sd_bus_message* reply) {
    if (resolved) return;
    resolved = true;
    done(outcome, reply);
  }
  ~PendingCall() { resolve({false, "org.freedesktop.DBus.Error.Disconnected", "the connection closed"}, nullptr); }
};

CallOutcome local_failure(int r) {
  return {false, "org.freedesktop.DBus.Error.Failed", "can't send the call: " + errno_text(r)};
}

int on_reply(sd_bus_message* reply, void* data, sd_bus_error*) {
  auto& pending = *static_cast<PendingCall*>(data);
  if (sd_bus_message_is_method_error(reply, nullptr)) {
    const sd_bus_error* error = sd_bus_message_get_error(reply);
    pending.resolve({false, error && error->name ? error->name : "", error_text(error)}, nullptr);
  } else {
    pending.resolve({true, "", ""}, reply);
  }
  return 0;
}

}  // namespace

void send_call(sd_bus* bus, sd_bus_message* call, CallDone done, uint64_t timeout_us) {
  auto pending = std::make_unique<PendingCall>();
  pending->done = std::move(done);
  sd_bus_slot* slot = nullptr;
  const int r = sd_bus_call_async(bus, &slot, call, on_reply, pending.get(), timeout_us);
  if (r < 0) return pending->resolve(local_failure(r), nullptr);
  // The bus owns the call from here on and frees the record with the slot.
  sd_bus_slot_set_destroy_callback(slot, [](void* data) { delete static_cast<PendingCall*>(data); });
  sd_bus_slot_set_floating(slot, 1);
  sd_bus_slot_unref(slot);
  pending.release();
}

}  // namespace korvel::dbus
