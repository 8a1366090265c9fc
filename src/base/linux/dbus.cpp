/*
 * Implements the sd-bus helpers: one-line error and errno texts, a walk over a{sv} dictionaries,
 * adding signal matches, and opening a connection that is checked straight away. Failures come
 * back as sd-bus's negative errno or as an OpenFailure.
 */
#include "base/linux/dbus.h"

#include <cerrno>
#include <cstring>

namespace korvel::dbus {

MessagePtr ref_message(sd_bus_message* message) { return MessagePtr(sd_bus_message_ref(message)); }

std::string error_text(const sd_bus_error* error) {
  if (!error || !error->name) {
    return "unknown error";
  }
  std::string text = error->name;
  // A log line is one line: the message's own line breaks become blanks.
  std::string message = error->message ? error->message : "";
  for (char& c : message) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  while (!message.empty() && message.back() == ' ') message.pop_back();
  if (!message.empty()) text += ": " + message;
  return text;
}

std::string errno_text(int negative_errno) {
  // Either sign is accepted: -2 and 2 both end in "(2)".
  const int code = negative_errno < 0 ? -negative_errno : negative_errno;
  return std::string(std::strerror(code)) + " (" + std::to_string(code) + ")";
}

int read_dictionary(sd_bus_message* m, const std::function<bool(std::string_view key, sd_bus_message* m)>& take) {
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  // A result of 0 means the next item is not an a{sv}; it becomes -ENXIO so callers only need to
  // test for a negative.
  if (r <= 0) return r < 0 ? r : -ENXIO;
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
    // When take returns false it has left the variant unread, so it is skipped to reach the
    // entry's end.
    if (!take(key, m) && (r = sd_bus_message_skip(m, "v")) < 0) return r;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
  }
  // The entry loop ends with 0 once the array is exhausted; only a negative is an error.
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

int watch_signals(sd_bus* bus, std::span<const SignalWatch> watches, void* userdata, std::vector<SlotPtr>& slots) {
  // The bus's answer to each AddMatch is ignored, so a refused rule is never reported.
  const auto installed = [](sd_bus_message*, void*, sd_bus_error*) { return 0; };
  for (const SignalWatch& w : watches) {
    sd_bus_slot* slot = nullptr;
    const int r = sd_bus_add_match_async(bus, &slot, w.rule, w.handler, installed, userdata);
    // Slots added before a failure stay in `slots`.
    if (r < 0) return r;
    slots.emplace_back(slot);
  }
  return 0;
}

std::variant<BusPtr, OpenFailure> open_bus(BusKind kind, uint64_t call_timeout_us) {
  sd_bus* raw = nullptr;
  int r = kind == BusKind::System ? sd_bus_open_system(&raw) : sd_bus_open_user(&raw);
  if (r < 0) {
    return OpenFailure{r, errno_text(r)};
  }
  // Owned from here, so each early return below closes the connection.
  BusPtr bus(raw);
  r = sd_bus_set_method_call_timeout(bus.get(), call_timeout_us);
  if (r < 0) {
    return OpenFailure{r, errno_text(r)};
  }
  // Asking for the unique name waits for the bus's greeting (bounded by the call
  // timeout), so a socket that accepts but never answers fails here, not later.
  const char* unique = nullptr;
  r = sd_bus_get_unique_name(bus.get(), &unique);
  if (r < 0) {
    return OpenFailure{r, errno_text(r)};
  }
  return bus;
}

}  // namespace korvel::dbus
