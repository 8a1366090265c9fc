/*
 * Parses the a{sv} options dictionary that BlueZ passes to GattOptions. read_gatt_options walks
 * each dictionary entry and reads its name, then passes the variant to read_option. read_option
 * checks the variant's inner signature before reading a known name and skips any other. Every
 * helper returns an sd-bus int: negative errno on failure, and a zero from a read or enter becomes
 * -EINVAL.
 */
#include "ble/linux/gatt_options.h"

#include <cerrno>
#include <cstring>

namespace korvel {
namespace {

// Reads a variant that must hold exactly this signature.
template <class T>
int read_variant(sd_bus_message* message, const char* signature, T* value) {
  int r = sd_bus_message_enter_container(message, 'v', signature);
  // A zero here means the variant holds another signature; it is refused like a hard error.
  if (r <= 0) return r < 0 ? r : -EINVAL;
  r = sd_bus_message_read_basic(message, signature[0], value);
  if (r <= 0) return r < 0 ? r : -EINVAL;
  return sd_bus_message_exit_container(message);
}

int read_option(sd_bus_message* message, const char* name, GattOptions& options) {
  const char* contents = nullptr;
  int r = sd_bus_message_peek_type(message, nullptr, &contents);
  if (r <= 0) return r < 0 ? r : -EINVAL;
  // On a variant, peek_type sets contents to the held signature, so is() can check the type before
  // anything is consumed.
  const auto is = [&](const char* signature) { return contents && std::strcmp(contents, signature) == 0; };
  if (std::strcmp(name, "offset") == 0) {
    return is("q") ? read_variant(message, "q", &options.offset) : -EINVAL;
  }
  if (std::strcmp(name, "device") == 0 || std::strcmp(name, "type") == 0) {
    // Of the two names that reach here, only "device" starts with 'd'.
    const bool device = name[0] == 'd';
    const char* text = nullptr;
    if (!is(device ? "o" : "s")) return -EINVAL;
    r = read_variant(message, device ? "o" : "s", &text);
    if (r < 0) return r;
    (device ? options.device : options.type) = std::string(text);
    return r;
  }
  // An unknown name has its whole variant skipped, whatever type it holds.
  return sd_bus_message_skip(message, "v");
}

}  // namespace

int read_gatt_options(sd_bus_message* message, GattOptions& options) {
  int r = sd_bus_message_enter_container(message, 'a', "{sv}");
  if (r <= 0) return r < 0 ? r : -EINVAL;
  // The loop stops when entering returns 0, which happens at the end of the array.
  while ((r = sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
    const char* name = nullptr;
    r = sd_bus_message_read_basic(message, 's', &name);
    if (r <= 0) return r < 0 ? r : -EINVAL;
    r = read_option(message, name, options);
    if (r < 0) return r;
    r = sd_bus_message_exit_container(message);
    if (r < 0) return r;
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(message);
}

bool write_wants_answer(const GattOptions& options) { return options.type != "command"; }

}  // namespace korvel
