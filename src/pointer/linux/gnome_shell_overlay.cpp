/*
 * Draws the big pointer through a GNOME Shell extension. The process serves a D-Bus object under a
 * well-known name and emits Sprite, Dim and State signals from it. It answers Resend by repeating
 * the last ones sent. On the pointer thread, cursor_position maps the last sent position through
 * the monitor layout, and present hands the feed's changes to the bus thread. The bus thread
 * records them in sent_ and emits them. The layout comes from Mutter's DisplayConfig, read at
 * start and on MonitorsChanged, and is shared under layout_lock_. At exit, clear_at_exit sends an
 * empty State and flushes it.
 */
#include "pointer/linux/gnome_shell_overlay.h"

#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "base/linux/bus_call.h"
#include "base/linux/bus_thread.h"
#include "base/linux/dbus.h"
#include "base/linux/desktop_notification.h"
#include "base/linux/display_config.h"
#include "base/linux/xdg.h"
#include "base/log.h"
#include "base/precise_sleep.h"
#include "output/linux/exit_release.h"
#include "pointer/linux/shell_feed.h"
#include "pointer/linux/shell_monitors.h"
#include "pointer/sent_position.h"

namespace korvel {
namespace {

using namespace std::chrono_literals;

constexpr char kName[] = "org.korvel.BigPointer";
constexpr char kPath[] = "/org/korvel/BigPointer";
constexpr char kInterface[] = "org.korvel.BigPointer1";
constexpr char kShell[] = "org.gnome.Shell";
constexpr char kUuid[] = "big-pointer@korvel";
constexpr char kDisplayConfig[] = "org.gnome.Mutter.DisplayConfig";
constexpr char kDisplayConfigPath[] = "/org/gnome/Mutter/DisplayConfig";
constexpr double kEnabled = 1;  // the extension's "state" when it runs
// How long clear_for_good waits for the bus thread to send the empty state before giving up.
constexpr auto kExitWait = 300ms;

// Unloaded: installed, yet unknown to the shell, which reads its extension folders
// only when it starts (after the package was installed in a running session).
enum class Extension { Missing, Unloaded, Off, On };

// GetExtensionInfo's answer: empty when the shell does not know the extension.
Extension extension_from_info(sd_bus_message* m) {
  // any separates an empty answer from a filled one; an answered dictionary whose state is not 1
  // counts as Off.
  bool any = false;
  double state = 0;
  const int r = dbus::read_dictionary(m, [&](std::string_view key, sd_bus_message* v) {
    any = true;
    return key == "state" && dbus::read_variant(v, "d", state);
  });
  if (r < 0 || !any) return Extension::Missing;
  return state == kEnabled ? Extension::On : Extension::Off;
}

// The first data folder holding the extension's metadata.json decides. This tells an installed but
// unloaded extension from a missing one.
bool installed_in_a_data_folder() {
  for (const std::string& folder : data_folders()) {
    const std::string metadata = folder + "/gnome-shell/extensions/" + kUuid + "/metadata.json";
    if (::access(metadata.c_str(), F_OK) == 0) return true;
  }
  return false;
}

class GnomeShellOverlay;
// The overlay clear_at_exit reaches. It is set at the end of start and cleared first thing in the
// destructor, so the exit hook stops finding it once destruction begins.
std::atomic<GnomeShellOverlay*> live_overlay{nullptr};

class GnomeShellOverlay final : public ShellFeedOverlay {
 public:
  explicit GnomeShellOverlay(dbus::BusPtr bus) : setup_bus_(std::move(bus)) {}
  // The slots belong to the bus thread, so they are cleared there and waited for before the thread
  // stops; this drops the object and the signal watches first. When start failed early, bus_ is
  // null and nothing runs on a thread.
  ~GnomeShellOverlay() override {
    live_overlay.store(nullptr);
    if (bus_) {
      bus_->run([this](sd_bus*) { slots_.clear(); }).wait();
      bus_->stop();
    }
  }

  // Serves the interface and owns the name; why not, on failure.
  std::optional<std::string> start(Extension extension);

  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void pump_messages() override {
    // Reported once per run; the flag keeps later passes quiet.
    if (!bus_->connected() && !told_lost_) {
      log_line(
          "Big pointer: the session bus went away. GNOME Shell shows no big pointer until Korvel is started again.");
      told_lost_ = true;
    }
  }
  void wait_for_change(const PointerShared& shared, std::chrono::milliseconds limit) override {
    // The pass's changes go out before the wait, so its frame is sent before the thread idles.
    present();
    shared.wait_for_change(limit);
  }
  void sleep_until(std::chrono::steady_clock::time_point when) override {
    present();
    sleep_until_precise(when);
  }
  std::optional<ScreenPoint> cursor_position() override {
    // Without a sent position there is nothing to place.
    const std::optional<ScreenPoint> sent = last_sent_position();
    if (!sent) return std::nullopt;
    ShellPlace place;
    {
      // layout_ is replaced on the bus thread, so it is read under the lock and only the result is
      // used afterwards.
      std::lock_guard guard(layout_lock_);
      place = shell_place(*sent, layout_);
    }
    sprite_scale_ = place.sprite_scale;
    feed_.set_stage_scale(place.stage_scale);
    return place.overlay;
  }
  // The pass asks for the point that cursor_position gave.
  float dpi_scale_at(ScreenPoint) override { return sprite_scale_; }

  // Nothing on screen before the process ends; any thread but the bus thread.
  void clear_for_good() {
    // A job run from the bus thread could not start while this waits for it, so the call returns
    // at once.
    if (bus_->on_bus_thread()) return;
    auto done = bus_->run([this](sd_bus* bus) {
      // ended_ stops later send and Resend output, so the cleared state is the last one shown.
      ended_ = true;
      emit_state(bus, ShellState{});
      // Flushed so the signal leaves before the process ends rather than staying queued.
      sd_bus_flush(bus);
    });
    // A bounded wait: a stuck bus thread delays the exit by at most kExitWait.
    done.wait_for(kExitWait);
  }

 private:
  // The pass's changes go to the bus thread, which sends them in order.
  void present() {
    ShellSignals changes = feed_.take_changes();
    // Nothing is posted when the feed has no change of any kind.
    if (!changes.sprite && !changes.dim && !changes.state) return;
    bus_->post([this, changes = std::move(changes)](sd_bus* bus) { send(bus, changes); });
  }

  // On the bus thread from here on.
  void send(sd_bus* bus, const ShellSignals& changes) {
    // Jobs posted after clear_for_good are dropped, so the empty state stays.
    if (ended_) return;
    // sent_ is updated before emitting, so a Resend always answers with the newest values.
    if (changes.sprite) sent_.sprite = *changes.sprite;
    if (changes.dim) sent_.dim = *changes.dim;
    if (changes.state) sent_.state = *changes.state;
    if (changes.sprite) emit_sprite(bus, *changes.sprite);
    if (changes.dim) emit_dim(bus, *changes.dim);
    if (changes.state) emit_state(bus, *changes.state);
  }

  // Builds a signal on the object path, lets append fill its arguments and sends it. A failing
  // step leaves it unsent, and MessagePtr releases the message either way.
  static void emit(sd_bus* bus, const char* member, const std::function<int(sd_bus_message*)>& append) {
    sd_bus_message* raw = nullptr;
    int e = sd_bus_message_new_signal(bus, &raw, kPath, kInterface, member);
    const dbus::MessagePtr m(raw);
    if (e >= 0) e = append(raw);
    if (e >= 0) sd_bus_send(bus, raw, nullptr);  // a lost bus shows in pump_messages
  }
  static void emit_sprite(sd_bus* bus, const ShellSprite& s) {
    emit(bus, "Sprite", [&](sd_bus_message* m) {
      const int e = sd_bus_message_append(m, "uu", s.width, s.height);
      // Width and height first, then the pixel bytes as one array; the first error code stops the
      // build.
      return e < 0 ? e : sd_bus_message_append_array(m, 'y', s.pixels.data(), s.pixels.size());
    });
  }
  static void emit_dim(sd_bus* bus, const ShellDim& d) {
    emit(bus, "Dim", [&](sd_bus_message* m) {
      const int e = sd_bus_message_append(m, "u", d.size);
      return e < 0 ? e : sd_bus_message_append_array(m, 'y', d.pixels.data(), d.pixels.size());
    });
  }
  static void emit_state(sd_bus* bus, const ShellState& s) {
    emit(bus, "State", [&](sd_bus_message* m) {
      // The booleans go as int because sd-bus reads b arguments as int. The order must match the
      // State signature in the vtable.
      return sd_bus_message_append(m, "biiybyiibd", int(s.sprite), s.x, s.y, s.alpha, int(s.dim), s.dim_alpha,
                                   s.hole_x, s.hole_y, int(s.hide_cursor), s.scale);
    });
  }

  // The reply comes first, then all three signals, so the extension can redraw from scratch.
  // Before any change they carry default values, and after the end only the reply is sent.
  static int resend(sd_bus_message* call, void* self, sd_bus_error*) {
    auto& o = *static_cast<GnomeShellOverlay*>(self);
    sd_bus* bus = sd_bus_message_get_bus(call);
    const int r = sd_bus_reply_method_return(call, "");
    if (!o.ended_) {
      emit_sprite(bus, o.sent_.sprite);
      emit_dim(bus, o.sent_.dim);
      emit_state(bus, o.sent_.state);
    }
    return r;
  }

  static int extension_changed(sd_bus_message* m, void* self, sd_bus_error*) {
    const char* uuid = nullptr;
    // Signals for other extensions are ignored. Otherwise the message is read on past the uuid for
    // the info dictionary.
    if (sd_bus_message_read(m, "s", &uuid) < 0 || std::string_view(uuid) != kUuid) return 0;
    // Any state other than On, an empty info included, gives the once-a-run advice for an
    // extension that is off.
    if (extension_from_info(m) != Extension::On) {
      static_cast<GnomeShellOverlay*>(self)->tell_extension_off(sd_bus_message_get_bus(m), Extension::Off);
    }
    return 0;
  }

  static int monitors_changed(sd_bus_message* m, void* self, sd_bus_error*) {
    static_cast<GnomeShellOverlay*>(self)->read_monitors(sd_bus_message_get_bus(m));
    return 0;
  }

  void read_monitors(sd_bus* bus) {
    sd_bus_message* raw = nullptr;
    // Without a call message no request goes out, and the layout stays as it is.
    if (sd_bus_message_new_method_call(bus, &raw, kDisplayConfig, kDisplayConfigPath, kDisplayConfig,
                                       "GetCurrentState") < 0) {
      return;
    }
    const dbus::MessagePtr call(raw);
    // Without an answer the scale stays as it was (1 at first).
    dbus::send_call(
        bus, raw,
        [this](const dbus::CallOutcome& outcome, sd_bus_message* reply) {
          // An unanswered or unreadable reply leaves layout_ unchanged.
          if (!outcome.answered) return;
          if (auto config = read_display_config(reply)) {
            std::lock_guard guard(layout_lock_);
            layout_ = std::move(*config);
          }
        },
        5'000'000);
  }

  // Once a run: the log line and the same advice as a notification.
  void tell_extension_off(sd_bus* bus, Extension extension) {
    // told_off_ belongs to the bus thread, where both callers run: start's posted job and
    // extension_changed.
    if (told_off_) return;
    told_off_ = true;
    if (extension == Extension::Unloaded) {
      log_line("Big pointer: GNOME Shell loads the newly installed extension at the next login; log out and in "
               "again, then switch it on in Extensions or with \"gnome-extensions enable big-pointer@korvel\".");
      send_notification(bus, {"Big pointer", "Korvel big pointer is not loaded yet",
                              "GNOME Shell loads the Korvel big pointer extension at the next login: log out and in "
                              "again, then switch it on in Extensions or with "
                              "\"gnome-extensions enable big-pointer@korvel\"."});
      return;
    }
    log_line("Big pointer: the GNOME Shell extension is off; switch it on in Extensions or with \"gnome-extensions "
             "enable big-pointer@korvel\".");
    send_notification(bus, {"Big pointer", "Korvel big pointer is off",
                            "Switch on the Korvel big pointer extension in Extensions or with "
                            "\"gnome-extensions enable big-pointer@korvel\"."});
  }

  dbus::BusPtr setup_bus_;  // until the bus thread takes it
  std::unique_ptr<dbus::BusThread> bus_;

  // The pointer thread's.
  bool told_lost_ = false;
  // Set by cursor_position and read by dpi_scale_at, both on the pointer thread.
  float sprite_scale_ = 1.0f;

  // The bus thread's.
  std::vector<dbus::SlotPtr> slots_;
  // The last values sent, kept for Resend; default-constructed until the first change.
  struct Sent {
    ShellSprite sprite;
    ShellDim dim;
    ShellState state;
  } sent_;
  bool told_off_ = false;
  // Set by clear_for_good; once true, nothing more is emitted.
  bool ended_ = false;

  std::mutex layout_lock_;
  DisplayConfig layout_;  // guarded by layout_lock_
};

// Registered as the exit release hook; does nothing when no overlay is live.
void clear_at_exit() {
  if (GnomeShellOverlay* o = live_overlay.load()) o->clear_for_good();
}

std::optional<std::string> GnomeShellOverlay::start(Extension extension) {
  // Static because sd-bus keeps a pointer to the vtable for as long as the object is served.
  static const sd_bus_vtable vtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Resend", "", "", &GnomeShellOverlay::resend, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_SIGNAL_WITH_NAMES("Sprite", "uuay", SD_BUS_PARAM(width) SD_BUS_PARAM(height) SD_BUS_PARAM(pixels), 0),
      SD_BUS_SIGNAL_WITH_NAMES("Dim", "uay", SD_BUS_PARAM(size) SD_BUS_PARAM(pixels), 0),
      SD_BUS_SIGNAL_WITH_NAMES("State", "biiybyiibd",
                               SD_BUS_PARAM(sprite) SD_BUS_PARAM(x) SD_BUS_PARAM(y) SD_BUS_PARAM(alpha)
                                   SD_BUS_PARAM(dim) SD_BUS_PARAM(dim_alpha) SD_BUS_PARAM(hole_x)
                                       SD_BUS_PARAM(hole_y) SD_BUS_PARAM(hide_cursor) SD_BUS_PARAM(scale),
                               0),
      SD_BUS_VTABLE_END};
  sd_bus* bus = setup_bus_.get();
  sd_bus_slot* slot = nullptr;
  // this is the userdata passed to resend, so the object must outlive the slot.
  int r = sd_bus_add_object_vtable(bus, &slot, kPath, kInterface, vtable, this);
  if (r < 0) return "can't serve " + std::string(kInterface) + " (" + dbus::errno_text(r) + ")";
  // Kept in slots_, so clearing slots_ unregisters the object and the watches.
  slots_.emplace_back(slot);
  // Served before the name is taken, so an extension that sees the name can call at once.
  r = sd_bus_request_name(bus, kName, 0);
  if (r < 0) return "can't own " + std::string(kName) + " on the session bus (" + dbus::errno_text(r) + ")";
  const dbus::SignalWatch watches[] = {
      {"type='signal',sender='org.gnome.Shell',path='/org/gnome/Shell',interface='org.gnome.Shell.Extensions',"
       "member='ExtensionStateChanged'",
       &GnomeShellOverlay::extension_changed},
      {"type='signal',sender='org.gnome.Mutter.DisplayConfig',path='/org/gnome/Mutter/DisplayConfig',"
       "interface='org.gnome.Mutter.DisplayConfig',member='MonitorsChanged'",
       &GnomeShellOverlay::monitors_changed},
  };
  dbus::watch_signals(bus, watches, this, slots_);  // unheard, they leave the scale and the advice as they are
  // From here the bus belongs to the bus thread: setup_bus_ is left empty and bus_ carries every
  // later call.
  bus_ = std::make_unique<dbus::BusThread>(std::move(setup_bus_));
  // The first layout read and any advice run on the bus thread, where their replies and flags are
  // kept.
  bus_->post([this, extension](sd_bus* b) {
    read_monitors(b);
    if (extension != Extension::On) tell_extension_off(b, extension);
  });
  // Published only once start has succeeded, so the exit hook never reaches a half-started
  // overlay.
  live_overlay.store(this);
  release_at_exit(clear_at_exit);
  return std::nullopt;
}

}  // namespace

// Returns nothing when there is no session bus or no owner of org.gnome.Shell. It returns a
// message when the overlay cannot run, and the overlay otherwise.
std::optional<std::variant<std::unique_ptr<OverlaySystem>, std::string>> make_gnome_shell_overlay() {
  auto opened = dbus::open_bus(dbus::BusKind::Session);
  auto* bus = std::get_if<dbus::BusPtr>(&opened);
  if (bus == nullptr) return std::nullopt;
  dbus::Error error;
  sd_bus_message* raw = nullptr;
  int r = sd_bus_call_method(bus->get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "NameHasOwner", error.get(), &raw, "s", kShell);
  // reply owns the first answer; raw is reused for the second call.
  dbus::MessagePtr reply(raw);
  int has_owner = 0;
  if (r < 0 || sd_bus_message_read(raw, "b", &has_owner) < 0 || !has_owner) return std::nullopt;

  r = sd_bus_call_method(bus->get(), kShell, "/org/gnome/Shell", "org.gnome.Shell.Extensions", "GetExtensionInfo",
                         dbus::Error().get(), &raw, "s", kUuid);
  // Only a successful call leaves a message in raw to own.
  reply.reset(r >= 0 ? raw : nullptr);
  // A failed GetExtensionInfo is treated as the shell not knowing the extension.
  Extension extension = r >= 0 ? extension_from_info(raw) : Extension::Missing;
  if (extension == Extension::Missing && installed_in_a_data_folder()) extension = Extension::Unloaded;
  if (extension == Extension::Missing) {
    return std::string("GNOME Shell can draw it only through the Korvel big pointer extension (") + kUuid +
           "), which is not installed";
  }
  // The session bus just checked moves into the overlay, which serves on it.
  auto overlay = std::make_unique<GnomeShellOverlay>(std::move(*bus));
  // On failure the overlay is destroyed here with bus_ still null, so its destructor does no
  // bus-thread work.
  if (auto failure = overlay->start(extension)) return *failure;
  return std::unique_ptr<OverlaySystem>(std::move(overlay));
}

}  // namespace korvel
