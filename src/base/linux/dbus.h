#pragma once
// Owners for sd-bus objects and opening a bus. An sd-bus connection is not
// thread-safe: once it is handed to a BusThread, touch it only on that thread.
#include <systemd/sd-bus.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvel::dbus {

struct BusUnref {
  // Flushes what is queued, closes the connection and drops the reference.
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
struct SlotUnref {
  // Dropping a slot unregisters what it stands for (object, match, pending call).
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};

using BusPtr = std::unique_ptr<sd_bus, BusUnref>;
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;
using SlotPtr = std::unique_ptr<sd_bus_slot, SlotUnref>;

// Takes a new reference to a message that sd-bus lends to a callback.
MessagePtr ref_message(sd_bus_message* message);

// An sd_bus_error that frees itself.
class Error {
 public:
  Error() = default;
  ~Error() { sd_bus_error_free(&error_); }
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;

  sd_bus_error* get() { return &error_; }
  bool is_set() const { return sd_bus_error_is_set(&error_) != 0; }
  std::string name() const { return error_.name ? error_.name : ""; }
  std::string message() const { return error_.message ? error_.message : ""; }

 private:
  sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

// "{name}: {message}" of a D-Bus error reply on one line (the name alone when it
// has no text).
std::string error_text(const sd_bus_error* error);

// The system's text for a negative errno as sd-bus returns it, and the code:
// "No such file or directory (2)".
std::string errno_text(int negative_errno);

// Walks a dictionary of variants (a{sv}) at the message's read position: `take`
// reads the value of a key it wants and says so; the others are skipped. A
// negative errno when the message has another shape.
int read_dictionary(sd_bus_message* m, const std::function<bool(std::string_view key, sd_bus_message* m)>& take);

// Reads a variant holding one value of a basic type ("b", "u", "d", …) into
// `value`; false when it holds another type (the variant is then left unread).
template <class T>
bool read_variant(sd_bus_message* m, const char* type, T& value) {
  if (sd_bus_message_enter_container(m, 'v', type) <= 0) return false;
  const bool read = sd_bus_message_read_basic(m, type[0], &value) > 0;
  return sd_bus_message_exit_container(m) >= 0 && read;
}

struct SignalWatch {
  const char* rule;
  sd_bus_message_handler_t handler;
};

// Adds the match rules without waiting for the bus to take them (it answers
// before anything the peer does later); a rule the bus refuses only leaves
// those signals unheard. The slots join `slots`; a negative errno on failure.
int watch_signals(sd_bus* bus, std::span<const SignalWatch> watches, void* userdata, std::vector<SlotPtr>& slots);

enum class BusKind { System, Session };

struct OpenFailure {
  int code = 0;  // negative errno
  std::string text;
};

// Connects to the system bus (DBUS_SYSTEM_BUS_ADDRESS, else the standard socket)
// or the session bus (DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus), and
// waits for the bus to greet it. Method calls on it time out after call_timeout_us
// unless a call names its own timeout.
std::variant<BusPtr, OpenFailure> open_bus(BusKind kind, uint64_t call_timeout_us = 5'000'000);

}  // namespace korvel::dbus
