#include "base/linux/bus_call.h"

#include <memory>

namespace korvel::dbus {
namespace {

// Lives as long as the pending call: resolves the promise when the answer comes,
// or when sd-bus drops the call unanswered (connection closed).
struct PendingCall {
  std::promise<CallOutcome> promise;
  std::function<void(sd_bus_message*)> read;
  bool resolved = false;

  void resolve(CallOutcome outcome) {
    if (resolved) return;
    resolved = true;
    promise.set_value(std::move(outcome));
  }
  ~PendingCall() { resolve({false, "org.freedesktop.DBus.Error.Disconnected", "the connection closed"}); }
};

CallOutcome local_failure(int r) {
  return {false, "org.freedesktop.DBus.Error.Failed", "can't send the call: " + errno_text(r)};
}

int on_reply(sd_bus_message* reply, void* data, sd_bus_error*) {
  auto& pending = *static_cast<PendingCall*>(data);
  if (sd_bus_message_is_method_error(reply, nullptr)) {
    const sd_bus_error* error = sd_bus_message_get_error(reply);
    pending.resolve({false, error && error->name ? error->name : "", error_text(error)});
    return 0;
  }
  if (pending.read) pending.read(reply);
  pending.resolve({true, "", ""});
  return 0;
}

}  // namespace

std::future<CallOutcome> call_async(BusThread& thread, std::function<int(sd_bus*, sd_bus_message**)> build,
                                    std::function<void(sd_bus_message*)> read, uint64_t timeout_us) {
  auto pending = std::make_shared<std::unique_ptr<PendingCall>>(std::make_unique<PendingCall>());
  (*pending)->read = std::move(read);
  auto result = (*pending)->promise.get_future();
  thread.post([pending, build = std::move(build), timeout_us](sd_bus* bus) {
    std::unique_ptr<PendingCall> call = std::move(*pending);
    sd_bus_message* raw = nullptr;
    int r = build(bus, &raw);
    MessagePtr message(raw);
    if (r < 0) return call->resolve(local_failure(r));
    sd_bus_slot* slot = nullptr;
    r = sd_bus_call_async(bus, &slot, message.get(), on_reply, call.get(), timeout_us);
    if (r < 0) return call->resolve(local_failure(r));
    // The bus owns the call from here on and frees the record with the slot.
    sd_bus_slot_set_destroy_callback(slot, [](void* data) { delete static_cast<PendingCall*>(data); });
    sd_bus_slot_set_floating(slot, 1);
    sd_bus_slot_unref(slot);
    call.release();
  });
  return result;
}

}  // namespace korvel::dbus
