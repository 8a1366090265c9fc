/*
 * Follows whether the login session is active through logind. start opens the system bus, finds
 * the session's object, subscribes to its PropertiesChanged signal, reads Active once and hands
 * the bus to a BusThread, which then dispatches signals to properties_changed. The `changed`
 * callback therefore runs once on the calling thread and after that on the bus thread. The watch
 * is the signal's user data, so the thread must stop before the watch goes.
 */
#include "output/linux/logind_watch.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace korvel {
namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kSession = "org.freedesktop.login1.Session";

// The session's object: the one the desktop named, else the one this process belongs to.
std::variant<std::string, std::string> session_path(sd_bus* bus) {
  dbus::Error error;
  sd_bus_message* raw = nullptr;
  // A non-empty XDG_SESSION_ID is asked for by id; otherwise logind is asked which session this
  // process's id belongs to.
  const char* id = std::getenv("XDG_SESSION_ID");
  const int r = id && *id ? sd_bus_call_method(bus, kLogind, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                               "GetSession", error.get(), &raw, "s", id)
                          : sd_bus_call_method(bus, kLogind, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                               "GetSessionByPID", error.get(), &raw, "u", static_cast<uint32_t>(getpid()));
  // The reply is owned here even when the call failed and raw is still null.
  dbus::MessagePtr reply(raw);
  // Index 1 of the result holds the error; in_place_index is needed because both alternatives are
  // strings.
  if (r < 0) return std::variant<std::string, std::string>(std::in_place_index<1>, dbus::error_text(error.get()));
  const char* path = nullptr;
  if (sd_bus_message_read(reply.get(), "o", &path) < 0 || !path) {
    return std::variant<std::string, std::string>(std::in_place_index<1>, "logind's answer has no session");
  }
  // The path points into the reply, so it is copied into the string before the reply is freed.
  return std::variant<std::string, std::string>(std::in_place_index<0>, path);
}

}  // namespace

std::variant<std::unique_ptr<LogindWatch>, std::string> LogindWatch::start(std::function<void(bool)> changed) {
  auto opened = dbus::open_bus(dbus::BusKind::System);
  if (auto* failure = std::get_if<dbus::OpenFailure>(&opened)) return "no system bus (" + failure->text + ")";
  dbus::BusPtr bus = std::move(std::get<dbus::BusPtr>(opened));
  auto found = session_path(bus.get());
  if (found.index() == 1) return "no login session (" + std::get<1>(found) + ")";
  const std::string path = std::get<0>(found);

  std::unique_ptr<LogindWatch> watch(new LogindWatch(std::move(changed)));
  // Watching before asking: a change in between is not lost.
  int r = sd_bus_match_signal(bus.get(), nullptr, kLogind, path.c_str(), "org.freedesktop.DBus.Properties",
                              "PropertiesChanged", properties_changed, watch.get());
  if (r < 0) return "can't watch the login session (" + dbus::errno_text(r) + ")";
  dbus::Error error;
  // sd-bus reads a 'b' value into an int.
  int active = 0;
  r = sd_bus_get_property_trivial(bus.get(), kLogind, path.c_str(), kSession, "Active", error.get(), 'b', &active);
  if (r < 0) return "can't read whether the login session is active (" + dbus::error_text(error.get()) + ")";
  // This first value reaches `changed` on the calling thread, before the bus thread that delivers
  // later changes is started.
  watch->changed_(active != 0);
  // The bus moves into the thread; the match registered without a slot lives as long as the bus.
  watch->thread_ = std::make_unique<dbus::BusThread>(std::move(bus));
  return watch;
}

LogindWatch::~LogindWatch() {
  // Stopping the thread first means no signal reaches changed_ while it is being destroyed.
  if (thread_) thread_->stop();
}

// Returns 0 on every path, including unreadable messages, which are simply ignored; only the
// Session interface is looked at.
int LogindWatch::properties_changed(sd_bus_message* signal, void* self, sd_bus_error*) {
  const char* interface = nullptr;
  if (sd_bus_message_read(signal, "s", &interface) < 0 || !interface || std::strcmp(interface, kSession) != 0) return 0;
  if (sd_bus_message_enter_container(signal, 'a', "{sv}") < 0) return 0;
  // Entries other than Active have their values skipped so that the next read stays aligned.
  while (sd_bus_message_enter_container(signal, 'e', "sv") > 0) {
    const char* name = nullptr;
    if (sd_bus_message_read(signal, "s", &name) < 0) return 0;
    if (name && std::strcmp(name, "Active") == 0) {
      int active = 0;
      // The variant holds a boolean, which sd-bus reads into an int.
      if (sd_bus_message_read(signal, "v", "b", &active) < 0) return 0;
      static_cast<LogindWatch*>(self)->changed_(active != 0);
    } else if (sd_bus_message_skip(signal, "v") < 0) {
      return 0;
    }
    if (sd_bus_message_exit_container(signal) < 0) return 0;
  }
  return 0;
}

}  // namespace korvel
