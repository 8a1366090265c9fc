/*
 * Builds Notify and CloseNotification calls for the notification server and sends them without
 * blocking. send_notification hands a heap Pending to sd_bus_call_async; the reply callback logs
 * an error reply under the sender's name, or passes the returned id to `shown`. The floating
 * slot's destroy callback frees the Pending when the call ends.
 */
#include "base/linux/desktop_notification.h"

#include <memory>

#include "base/log.h"

namespace korvel {
namespace {

constexpr char notifications_name[] = "org.freedesktop.Notifications";
constexpr char notifications_path[] = "/org/freedesktop/Notifications";

// What the answer needs: who logs a failure, and who hears the id.
struct Pending {
  std::string from;
  std::function<void(uint32_t id)> shown;
};

void log_failure(const std::string& from, const std::string& reason) {
  log_line(from + ": can't show a desktop notification (" + reason + ").");
}

int notification_answered(sd_bus_message* m, void* data, sd_bus_error*) {
  const auto* pending = static_cast<const Pending*>(data);
  if (const sd_bus_error* error = sd_bus_message_get_error(m)) {
    log_failure(pending->from, dbus::error_text(error));
    return 0;
  }
  uint32_t id = 0;
  // A reply without a readable id is dropped silently; `shown` does not run.
  if (pending->shown && sd_bus_message_read(m, "u", &id) >= 0) pending->shown(id);
  return 0;
}

// Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout).
int notify_call(sd_bus* bus, const Notification& n, sd_bus_message** call) {
  // Each step runs only while e is non-negative, so the first failure is what returns.
  int e = sd_bus_message_new_method_call(bus, call, notifications_name, notifications_path, notifications_name,
                                         "Notify");
  // App name, id to replace, an empty icon, then summary and body.
  if (e >= 0) e = sd_bus_message_append(*call, "susss", "Korvel", n.replaces, "", n.summary.c_str(), n.body.c_str());
  if (e >= 0) e = sd_bus_message_open_container(*call, 'a', "s");
  // Actions go into one string array as alternating key and label.
  for (const auto& [key, label] : n.actions) {
    if (e >= 0) e = sd_bus_message_append(*call, "ss", key.c_str(), label.c_str());
  }
  if (e >= 0) e = sd_bus_message_close_container(*call);
  // An empty hints dictionary (count 0) and an expire timeout of -1, the server's default.
  if (e >= 0) e = sd_bus_message_append(*call, "a{sv}i", 0, -1);
  return e;
}

}  // namespace

void send_notification(sd_bus* bus, const Notification& notification, std::function<void(uint32_t id)> shown) {
  sd_bus_message* raw = nullptr;
  int e = notify_call(bus, notification, &raw);
  // Wrapped at once, so every return path drops this reference.
  const dbus::MessagePtr call(raw);
  auto data = std::make_unique<Pending>(Pending{notification.from, std::move(shown)});
  sd_bus_slot* slot = nullptr;
  // Timeout 0 leaves the connection's default method-call timeout in force.
  if (e >= 0) e = sd_bus_call_async(bus, &slot, call.get(), notification_answered, data.get(), 0);
  // On failure data still owns the Pending and frees it; `shown` never runs.
  if (e < 0) return log_failure(notification.from, dbus::errno_text(e));
  // The bus owns the pending call from here on and frees the callback with it.
  sd_bus_slot_set_destroy_callback(slot, [](void* d) { delete static_cast<Pending*>(d); });
  sd_bus_slot_set_floating(slot, 1);
  sd_bus_slot_unref(slot);
  data.release();
}

void close_notification(sd_bus* bus, uint32_t id) {
  sd_bus_message* raw = nullptr;
  int e = sd_bus_message_new_method_call(bus, &raw, notifications_name, notifications_path, notifications_name,
                                         "CloseNotification");
  const dbus::MessagePtr call(raw);
  if (e >= 0) e = sd_bus_message_append(raw, "u", id);
  // With no reply expected there is no callback or slot to keep.
  if (e >= 0) e = sd_bus_message_set_expect_reply(raw, 0);
  if (e >= 0) sd_bus_send(bus, raw, nullptr);
}

}  // namespace korvel
