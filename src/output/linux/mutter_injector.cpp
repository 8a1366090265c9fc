#include "output/linux/mutter_injector.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>

#include "base/linux/display_config.h"
#include "base/linux/wayland_connection.h"
#include "base/log.h"
#include "base/unicode.h"
#include "output/linux/mutter_clipboard.h"
#include "output/linux/us_layout.h"
#include "pointer/sent_position.h"
#include "output/linux/wayland_keymap.h"
#include "output/text_walk.h"

namespace korvel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kScreenCast = "org.gnome.Mutter.ScreenCast";
constexpr const char* kCastSession = "org.gnome.Mutter.ScreenCast.Session";
constexpr auto kRetryPause = std::chrono::seconds(2);
// How long a paste may take to be asked for before the user's clipboard is put back.
constexpr auto kPasteWait = std::chrono::milliseconds(300);

struct Failed {
  std::string text;
};

// Reads one object path or string answer of a call, or says why there is none.
template <class... Args>
std::variant<std::string, Failed> call_for_path(sd_bus* bus, const char* destination, const char* path,
                                                const char* interface, const char* member, const char* reply_type,
                                                const char* types, Args... args) {
  dbus::Error error;
  sd_bus_message* raw = nullptr;
  const int r = sd_bus_call_method(bus, destination, path, interface, member, error.get(), &raw, types, args...);
  dbus::MessagePtr reply(raw);
  if (r < 0) return Failed{std::string(member) + ": " + (error.is_set() ? dbus::error_text(error.get()) : dbus::errno_text(r))};
  const char* value = nullptr;
  if (sd_bus_message_read(reply.get(), reply_type, &value) < 0 || !value) return Failed{std::string(member) + ": no answer"};
  return std::string(value);
}

std::variant<DisplayConfig, Failed> display_config(sd_bus* bus) {
  dbus::Error error;
  sd_bus_message* raw = nullptr;
  const int r = sd_bus_call_method(bus, "org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                                   "org.gnome.Mutter.DisplayConfig", "GetCurrentState", error.get(), &raw, "");
  dbus::MessagePtr reply(raw);
  if (r < 0) return Failed{"GetCurrentState: " + dbus::error_text(error.get())};
  const auto config = read_display_config(reply.get());
  if (!config) return Failed{"GetCurrentState: an answer of another shape"};
  return *config;
}

// A stream's place on the desktop, from its Parameters.
std::optional<MonitorRect> stream_rect(sd_bus* bus, const std::string& stream) {
  dbus::Error error;
  sd_bus_message* raw = nullptr;
  if (sd_bus_get_property(bus, kScreenCast, stream.c_str(), "org.gnome.Mutter.ScreenCast.Stream", "Parameters",
                          error.get(), &raw, "a{sv}") < 0) {
    return std::nullopt;
  }
  dbus::MessagePtr reply(raw);
  MonitorRect rect{stream};
  bool sized = false;
  if (sd_bus_message_enter_container(reply.get(), 'a', "{sv}") < 0) return std::nullopt;
  while (sd_bus_message_enter_container(reply.get(), 'e', "sv") > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read(reply.get(), "s", &key) < 0) return std::nullopt;
    const std::string name = key ? key : "";
    int r = 0;
    if (name == "position") {
      r = sd_bus_message_read(reply.get(), "v", "(ii)", &rect.x, &rect.y);
    } else if (name == "size") {
      r = sd_bus_message_read(reply.get(), "v", "(ii)", &rect.width, &rect.height);
      sized = r >= 0;
    } else {
      r = sd_bus_message_skip(reply.get(), "v");
    }
    if (r < 0 || sd_bus_message_exit_container(reply.get()) < 0) return std::nullopt;
  }
  if (!sized) return std::nullopt;
  return rect;
}

// A call whose answer nobody waits for: input goes out in order and at once.
void notify(sd_bus* bus, const std::string& session, const char* member, const char* types, ...) {
  sd_bus_message* raw = nullptr;
  if (sd_bus_message_new_method_call(bus, &raw, kMutterRemoteDesktop, session.c_str(), kMutterRemoteSession, member) < 0) return;
  dbus::MessagePtr call(raw);
  va_list args;
  va_start(args, types);
  const int r = sd_bus_message_appendv(call.get(), types, args);
  va_end(args);
  if (r < 0 || sd_bus_message_set_expect_reply(call.get(), 0) < 0) return;
  sd_bus_send(bus, call.get(), nullptr);
}

uint32_t keysym_of(char32_t c) {
  if (c == U'\n') return XKB_KEY_Return;
  if (c == U'\t') return XKB_KEY_Tab;
  return xkb_utf32_to_keysym(c);
}

}  // namespace

struct MutterInjector::Sessions {
  std::string remote;  // the remote desktop session's path; empty while there is none
  std::string cast;    // its screen cast session's
  std::vector<MonitorRect> monitors;  // named by their streams
  std::optional<DisplayConfig> config;  // the display configuration they were made for
  dbus::SlotPtr closed;
  bool lost = false;  // mutter ended them, and the log said so
  bool bus_gone = false;
  Clock::time_point last_try{};
  MutterClipboard clipboard;
  bool clipboard_on = false;
  std::vector<uint16_t> held;  // keys and buttons pressed and not let go, oldest first
  // The session's layout, from the keymap mutter gives Wayland clients once its seat has a keyboard.
  std::unique_ptr<WaylandConnection> wayland;
  std::unique_ptr<WaylandKeymap> keymap;

  const KeymapLookup* layout() {
    if (!keymap) {
      auto opened = WaylandConnection::open();
      auto* c = std::get_if<std::unique_ptr<WaylandConnection>>(&opened);
      if (!c || !(*c)->seat_has_keyboard()) return nullptr;
      wayland = std::move(*c);
      keymap = std::make_unique<WaylandKeymap>(*wayland);
      wl_display_roundtrip(wayland->display());
    }
    wayland->dispatch();
    return keymap->lookup();
  }

  // Everything made afresh; the reason when mutter refused.
  std::optional<std::string> start(sd_bus* bus, MutterInjector* owner) {
    remote.clear();
    cast.clear();
    monitors.clear();
    closed.reset();
    keymap.reset();  // a mutter that ended took its Wayland display with it
    wayland.reset();
    auto made = call_for_path(bus, kMutterRemoteDesktop, "/org/gnome/Mutter/RemoteDesktop", kMutterRemoteDesktop, "CreateSession",
                              "o", "");
    if (auto* f = std::get_if<Failed>(&made)) return f->text;
    const std::string session = std::get<std::string>(made);
    // A session left half made would stay with mutter as long as the connection.
    auto give_up = [&](std::string why) {
      notify(bus, session, "Stop", "");
      return std::optional<std::string>(std::move(why));
    };
    dbus::Error error;
    char* id = nullptr;
    if (sd_bus_get_property_string(bus, kMutterRemoteDesktop, session.c_str(), kMutterRemoteSession, "SessionId", error.get(),
                                   &id) < 0) {
      return give_up("SessionId: " + dbus::error_text(error.get()));
    }
    const std::string session_id = id;
    free(id);
    auto made_cast = call_for_path(bus, kScreenCast, "/org/gnome/Mutter/ScreenCast", kScreenCast, "CreateSession", "o",
                                   "a{sv}", 1, "remote-desktop-session-id", "s", session_id.c_str());
    if (auto* f = std::get_if<Failed>(&made_cast)) return give_up(f->text);
    cast = std::get<std::string>(made_cast);
    auto got = display_config(bus);
    if (auto* f = std::get_if<Failed>(&got)) return give_up(f->text);
    auto streams = record(bus, std::get<DisplayConfig>(got));
    if (auto* f = std::get_if<Failed>(&streams)) return give_up(f->text);
    dbus::Error start_error;
    if (sd_bus_call_method(bus, kMutterRemoteDesktop, session.c_str(), kMutterRemoteSession, "Start", start_error.get(), nullptr,
                           "") < 0) {
      return give_up("Start: " + dbus::error_text(start_error.get()));
    }
    take_layout(bus, std::get<Streams>(streams), std::get<DisplayConfig>(got), owner);
    sd_bus_slot* slot = nullptr;
    sd_bus_match_signal(bus, &slot, kMutterRemoteDesktop, session.c_str(), kMutterRemoteSession, "Closed", MutterInjector::closed,
                        owner);
    closed.reset(slot);
    remote = session;
    const auto refused = clipboard.enable(bus, session);
    if (refused) log_line("Desktop input: mutter's clipboard is off (" + *refused + ").");
    clipboard_on = !refused;
    // What the remote holds stays held on the new session.
    for (const uint16_t code : held) send_stroke(bus, {code, true});
    return std::nullopt;
  }

  // The monitors as `config` has them: new streams on the running session (mutter takes
  // them once it has started), else everything made afresh. Why input waits, when it does.
  std::optional<std::string> restream(sd_bus* bus, const DisplayConfig& config, MutterInjector* owner) {
    if (!remote.empty()) {
      auto streams = record(bus, config);
      if (auto* s = std::get_if<Streams>(&streams)) {
        take_layout(bus, *s, config, owner);
        return std::nullopt;
      }
      notify(bus, remote, "Stop", "");
    }
    return start(bus, owner);
  }

  // One stream for each monitor with its scale, on the screen cast session.
  using Streams = std::vector<std::pair<std::string, double>>;
  std::variant<Streams, Failed> record(sd_bus* bus, const DisplayConfig& config) {
    Streams streams;
    for (const DisplayMonitor& monitor : config.monitors) {
      auto stream = call_for_path(bus, kScreenCast, cast.c_str(), kCastSession, "RecordMonitor", "o", "sa{sv}",
                                  monitor.connector.c_str(), 0);
      if (auto* f = std::get_if<Failed>(&stream)) return *f;
      streams.emplace_back(std::get<std::string>(stream), stream_scale(config, monitor.connector));
    }
    return streams;
  }

  // The layout for absolute motion from the streams' places, once the session has started;
  // a line when it follows a new configuration.
  void take_layout(sd_bus* bus, const Streams& streams, const DisplayConfig& made_for, MutterInjector* owner) {
    monitors.clear();
    for (const auto& [stream, scale] : streams) {
      if (auto rect = stream_rect(bus, stream)) {
        rect->scale = scale;
        monitors.push_back(*rect);
      }
    }
    const ScreenSize size = layout_size(monitors);
    owner->width_ = size.width;
    owner->height_ = size.height;
    if (config && *config != made_for) {
      const size_t count = monitors.size();
      log_line("Desktop input: the monitors changed; pointing follows them (" + std::to_string(count) +
               (count == 1 ? " monitor, " : " monitors, ") + std::to_string(size.width) + " x " +
               std::to_string(size.height) + ").");
    }
    config = made_for;
  }

  void send_stroke(sd_bus* bus, const KeyStroke& k) {
    const int down = k.down ? 1 : 0;
    if (is_mouse_button(k.code)) {
      notify(bus, remote, "NotifyPointerButton", "ib", static_cast<int32_t>(k.code), down);
    } else if (const auto c = us_layout_character(k.code)) {
      // mutter finds the key that types the character in the active group.
      notify(bus, remote, "NotifyKeyboardKeysym", "ub", static_cast<uint32_t>(*c), down);
    } else {
      notify(bus, remote, "NotifyKeyboardKeycode", "ub", static_cast<uint32_t>(k.code), down);
    }
    hold(k);
  }

  void hold(const KeyStroke& k) {
    if (!k.down) {
      std::erase(held, k.code);
    } else if (std::find(held.begin(), held.end(), k.code) == held.end()) {
      held.push_back(k.code);
    }
  }
};

std::variant<std::unique_ptr<MutterInjector>, std::string> MutterInjector::open() {
  auto opened = dbus::open_bus(dbus::BusKind::Session);
  if (auto* failure = std::get_if<dbus::OpenFailure>(&opened)) return "no session bus (" + failure->text + ")";
  auto sessions = std::make_unique<Sessions>();
  dbus::BusPtr bus = std::move(std::get<dbus::BusPtr>(opened));
  // The owner exists before the sessions start, since the Closed handler points at it.
  std::unique_ptr<MutterInjector> injector(new MutterInjector(nullptr, std::move(sessions)));
  if (auto refused = injector->sessions_->start(bus.get(), injector.get())) {
    return "mutter's remote desktop session can't be made (" + *refused + ")";
  }
  int r = sd_bus_add_match(bus.get(), nullptr,
                           "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',"
                           "arg0='org.gnome.Mutter.RemoteDesktop'",
                           owner_changed, injector.get());
  if (r < 0) return "can't watch mutter on the session bus (" + dbus::errno_text(r) + ")";
  r = sd_bus_add_match(bus.get(), nullptr,
                       "type='signal',sender='org.gnome.Mutter.DisplayConfig',path='/org/gnome/Mutter/DisplayConfig',"
                       "interface='org.gnome.Mutter.DisplayConfig',member='MonitorsChanged'",
                       monitors_changed, injector.get());
  if (r < 0) return "can't watch mutter's monitors on the session bus (" + dbus::errno_text(r) + ")";
  injector->thread_ = std::make_unique<dbus::BusThread>(std::move(bus));
  return injector;
}

MutterInjector::MutterInjector(std::unique_ptr<dbus::BusThread> thread, std::unique_ptr<Sessions> sessions)
    : sessions_(std::move(sessions)), thread_(std::move(thread)) {}

MutterInjector::~MutterInjector() {
  if (thread_) thread_->stop();
}

int MutterInjector::closed(sd_bus_message*, void* self, sd_bus_error*) {
  auto* owner = static_cast<MutterInjector*>(self);
  Sessions& s = *owner->sessions_;
  if (s.remote.empty()) return 0;
  s.remote.clear();
  s.closed.reset();
  // mutter ends the session when a monitor it casts changes, just before it says the monitors changed.
  owner->thread_->post([owner](sd_bus* bus) { owner->follow_monitors(bus); });
  return 0;
}

int MutterInjector::owner_changed(sd_bus_message* signal, void* self, sd_bus_error*) {
  const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
  if (sd_bus_message_read(signal, "sss", &name, &old_owner, &new_owner) < 0) return 0;
  if (new_owner && *new_owner) return 0;
  // mutter gone ends its sessions without a word; the monitors of the next one are no change.
  auto* owner = static_cast<MutterInjector*>(self);
  Sessions& s = *owner->sessions_;
  s.config.reset();
  if (!s.remote.empty()) owner->tell_lost();
  s.remote.clear();
  s.closed.reset();
  return 0;
}

int MutterInjector::monitors_changed(sd_bus_message*, void* self, sd_bus_error*) {
  auto* owner = static_cast<MutterInjector*>(self);
  // As work of its own, after the input already queued, not inside the signal's dispatch.
  owner->thread_->post([owner](sd_bus* bus) { owner->follow_monitors(bus); });
  return 0;
}

void MutterInjector::tell_lost() {
  sessions_->lost = true;
  log_line("Desktop input: mutter ended the remote desktop session. Input waits until it can be made again.");
}

void MutterInjector::follow_monitors(sd_bus* bus) {
  Sessions& s = *sessions_;
  if (!thread_->connected()) return;
  auto got = display_config(bus);
  const auto* config = std::get_if<DisplayConfig>(&got);
  if (!config || s.config == *config) {
    // The same monitors: mutter ended the session for another reason, or it was followed already.
    if (s.remote.empty() && !s.lost) tell_lost();
    return;
  }
  if (auto refused = s.restream(bus, *config, this)) {
    log_line("Desktop input: the monitors changed; mutter's screen cast can't follow them (" + *refused +
             "). Input waits until it can be made again.");
    s.lost = true;
    return;
  }
  if (s.lost) log_line("Desktop input: mutter's remote desktop session is back.");
  s.lost = false;
}

bool MutterInjector::ready(sd_bus* bus) {
  Sessions& s = *sessions_;
  if (!thread_->connected()) {
    if (!s.bus_gone) log_line("Desktop input: the session bus went away. No input until Korvel is started again.");
    s.bus_gone = true;
    return false;
  }
  if (s.remote.empty()) {
    const auto now = Clock::now();
    if (now - s.last_try < kRetryPause) return false;
    s.last_try = now;
    if (s.start(bus, this)) return false;
    if (s.lost) log_line("Desktop input: mutter's remote desktop session is back.");
    s.lost = false;
  }
  return true;
}

void MutterInjector::post(std::function<void(sd_bus*, Sessions&)> work) {
  thread_->post([this, work = std::move(work)](sd_bus* bus) {
    if (ready(bus)) work(bus, *sessions_);
  });
}

void MutterInjector::drain() {
  thread_->run([](sd_bus* bus) { return sd_bus_flush(bus); }).wait();
}

std::optional<ScreenSize> MutterInjector::screen() {
  const ScreenSize size{width_.load(), height_.load()};
  if (size.width <= 0 || size.height <= 0) return std::nullopt;
  return size;
}

void MutterInjector::point(double x, double y) {
  post([x, y](sd_bus* bus, Sessions& s) {
    const auto at = monitor_point(s.monitors, x, y);
    if (!at) return;
    for (const MonitorRect& m : s.monitors) {
      if (m.name != at->name) continue;
      notify(bus, s.remote, "NotifyPointerMotionAbsolute", "sdd", at->name.c_str(), at->x * m.scale, at->y * m.scale);
      // In the layout's pixels, where the big pointer follows it.
      note_sent_position({m.x + int32_t(at->x), m.y + int32_t(at->y)});
    }
  });
}

void MutterInjector::move(int32_t dx, int32_t dy) {
  post([dx, dy](sd_bus* bus, Sessions& s) {
    notify(bus, s.remote, "NotifyPointerMotionRelative", "dd", static_cast<double>(dx), static_cast<double>(dy));
    if (const auto box = layout_box(s.monitors)) note_sent_motion(dx, dy, {box->x, box->y, box->width, box->height});
  });
}

void MutterInjector::strokes(std::span<const KeyStroke> strokes) {
  thread_->post([this, list = std::vector<KeyStroke>(strokes.begin(), strokes.end())](sd_bus* bus) {
    const bool up = ready(bus);
    // Kept while there is no session too, so that a new one has what is held then.
    for (const KeyStroke& k : list) up ? sessions_->send_stroke(bus, k) : sessions_->hold(k);
  });
}

void MutterInjector::wheel(int32_t vertical, int32_t horizontal) {
  // Whole notches; mutter counts down and right as positive.
  const int64_t up = vertical_.notches(vertical);
  const int64_t right = horizontal_.notches(horizontal);
  if (up == 0 && right == 0) return;
  post([up, right](sd_bus* bus, Sessions& s) {
    if (up != 0) notify(bus, s.remote, "NotifyPointerAxisDiscrete", "ui", 0u, static_cast<int32_t>(-up));
    if (right != 0) notify(bus, s.remote, "NotifyPointerAxisDiscrete", "ui", 1u, static_cast<int32_t>(right));
  });
}

void MutterInjector::text(std::u32string characters) {
  post([characters = std::move(characters)](sd_bus* bus, Sessions& s) {
    // mutter types only what its layout has: the rest goes through the clipboard and Shift+Insert,
    // which GTK, Qt and terminals all take as paste (Ctrl+V is no paste in a terminal).
    const KeymapLookup* layout = s.layout();
    std::string off_layout;
    std::u32string off_characters;
    auto paste = [&] {
      if (off_layout.empty()) return;
      const bool pasted = s.clipboard_on && s.clipboard.paste(bus, off_layout, [&] {
        notify(bus, s.remote, "NotifyKeyboardKeycode", "ub", uint32_t{KEY_LEFTSHIFT}, 1);
        notify(bus, s.remote, "NotifyKeyboardKeycode", "ub", uint32_t{KEY_INSERT}, 1);
        notify(bus, s.remote, "NotifyKeyboardKeycode", "ub", uint32_t{KEY_INSERT}, 0);
        notify(bus, s.remote, "NotifyKeyboardKeycode", "ub", uint32_t{KEY_LEFTSHIFT}, 0);
      }, kPasteWait);
      if (!pasted) {
        for (char32_t c : off_characters) log_line("Desktop input: can't type " + code_point_name(c) + " on GNOME: skipped.");
      }
      off_layout.clear();
      off_characters.clear();
    };
    for (const char32_t c : characters) {
      const uint32_t keysym = keysym_of(c);
      if (keysym == XKB_KEY_NoSymbol) continue;
      if (layout && !layout->tap_for(c)) {
        append_utf8(off_layout, c);
        off_characters.push_back(c);
        continue;
      }
      paste();
      notify(bus, s.remote, "NotifyKeyboardKeysym", "ub", keysym, 1);
      notify(bus, s.remote, "NotifyKeyboardKeysym", "ub", keysym, 0);
    }
    paste();
  });
}

}  // namespace korvel
