#include "tray/linux/desktop_actions.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <memory>
#include <thread>

#include "base/log.h"

extern char** environ;

namespace korvel {
namespace {

constexpr char notifications_name[] = "org.freedesktop.Notifications";
constexpr char notifications_path[] = "/org/freedesktop/Notifications";

using Shown = std::function<void(uint32_t id)>;

void log_failure(const std::string& reason) { log_line("Tray: can't show a desktop notification (" + reason + ")."); }

int notification_answered(sd_bus_message* m, void* data, sd_bus_error*) {
  if (const sd_bus_error* error = sd_bus_message_get_error(m)) {
    log_failure(dbus::error_text(error));
    return 0;
  }
  uint32_t id = 0;
  const auto* shown = static_cast<const Shown*>(data);
  if (*shown && sd_bus_message_read(m, "u", &id) >= 0) (*shown)(id);
  return 0;
}

// Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout).
int notify_call(sd_bus* bus, const Notification& n, sd_bus_message** call) {
  int e = sd_bus_message_new_method_call(bus, call, notifications_name, notifications_path, notifications_name,
                                         "Notify");
  if (e >= 0) e = sd_bus_message_append(*call, "susss", "Korvel", n.replaces, "", n.summary.c_str(), n.body.c_str());
  if (e >= 0) e = sd_bus_message_open_container(*call, 'a', "s");
  for (const auto& [key, label] : n.actions) {
    if (e >= 0) e = sd_bus_message_append(*call, "ss", key.c_str(), label.c_str());
  }
  if (e >= 0) e = sd_bus_message_close_container(*call);
  if (e >= 0) e = sd_bus_message_append(*call, "a{sv}i", 0, -1);
  return e;
}

}  // namespace

void open_with_desktop(const std::string& target) {
  // The target is one argument of its own: no shell reads it.
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(target.c_str()), nullptr};
  // The child starts as a program started from a desktop would: every signal at its
  // default action (the receiver ignores SIGPIPE), none blocked, and no descriptor
  // but the standard three, even one that some library opened without close-on-exec.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t child = 0;
  const int e = ::posix_spawnp(&child, "xdg-open", &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (e != 0) {
    log_line("Tray: can't open " + target + " (xdg-open: " + std::strerror(e) + " (" + std::to_string(e) + ")).");
    return;
  }
  // Collects the child when it ends, so that no zombie stays behind.
  std::thread([child] { ::waitpid(child, nullptr, 0); }).detach();
}

void send_notification(sd_bus* bus, const Notification& notification, Shown shown) {
  sd_bus_message* raw = nullptr;
  int e = notify_call(bus, notification, &raw);
  const dbus::MessagePtr call(raw);
  auto data = std::make_unique<Shown>(std::move(shown));
  sd_bus_slot* slot = nullptr;
  if (e >= 0) e = sd_bus_call_async(bus, &slot, call.get(), notification_answered, data.get(), 0);
  if (e < 0) return log_failure(dbus::errno_text(e));
  // The bus owns the pending call from here on and frees the callback with it.
  sd_bus_slot_set_destroy_callback(slot, [](void* d) { delete static_cast<Shown*>(d); });
  sd_bus_slot_set_floating(slot, 1);
  sd_bus_slot_unref(slot);
  data.release();
}

void send_notification(sd_bus* bus, const std::string& summary, const std::string& body) {
  send_notification(bus, Notification{summary, body, {}, 0});
}

void close_notification(sd_bus* bus, uint32_t id) {
  sd_bus_message* raw = nullptr;
  int e = sd_bus_message_new_method_call(bus, &raw, notifications_name, notifications_path, notifications_name,
                                         "CloseNotification");
  const dbus::MessagePtr call(raw);
  if (e >= 0) e = sd_bus_message_append(raw, "u", id);
  if (e >= 0) e = sd_bus_message_set_expect_reply(raw, 0);
  if (e >= 0) sd_bus_send(bus, raw, nullptr);
}

}  // namespace korvel
