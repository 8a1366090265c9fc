// The tray on Linux: a StatusNotifierItem with its menu on the session bus,
// served by the main thread, which also looks at the sessions once a second.
#include "tray/tray_start.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/linux/dbus.h"
#include "base/linux/desktop_notification.h"
#include "base/log.h"
#include "base/log_setup.h"
#include "output/desktop_start.h"
#include "pointer/pointer_start.h"
#include "tray/linux/color_scheme.h"
#include "tray/linux/dbus_menu.h"
#include "tray/linux/desktop_actions.h"
#include "tray/linux/menu_notification.h"
#include "tray/linux/sign_in.h"
#include "tray/linux/status_notifier.h"
#include "tray/menu_notice.h"
#include "tray/status_icon.h"
#include "tray/tray_model.h"

namespace korvel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char help_page[] = KORVEL_LINUX_HELP_URL;

// Without an icon the receiver goes on working; the main thread has nothing left to do.
[[noreturn]] void park() {
  // pause returns after every caught signal, hence the endless loop.
  for (;;) ::pause();
}

[[noreturn]] void quit(sd_bus* bus) {
  sd_bus_flush(bus);  // the answer to the click that asked for it
  // _Exit runs no destructors or atexit handlers, so cursors and desktop input are handed back by
  // hand first.
  restore_cursors_for_good();
  release_desktop_input();
  std::_Exit(0);
}

// Lives in run_tray's frame, which never returns; the bus callbacks reach it through references.
// last_status and last_bluetooth_problem hold what was last shown, so the loop can tell when
// something changed.
struct TrayState {
  TrayStart start;
  std::optional<SessionSummary> last_status;
  std::optional<std::string> last_bluetooth_problem;
  bool welcome = false;  // still to be shown
  // Keeps the no-icon explanation to one log line until a registration succeeds again.
  bool told_no_icon = false;
  // Set only inside a bus callback and acted on by the loop after sd_bus_process returns, so the
  // click has been answered first.
  bool quit = false;
};

MenuInputs menu_inputs(const TrayState& tray) {
  MenuInputs in;
  in.computer_name = tray.start.computer_name;
  in.bluetooth_problem = tray.last_bluetooth_problem;
  in.last_status = tray.last_status;
  // Read again on every call rather than cached in TrayState.
  in.start_at_sign_in = is_start_at_sign_in();
  in.gamepad_ready = tray.start.gamepad_ready;
  // Always true here, so menu_items offers the gamepad setup whenever the gamepad isn't ready, and
  // never the driver install.
  in.gamepad_setup = true;
  return in;
}

void act(TrayState& tray, uint32_t command) {
  switch (command) {
    case menu_start_at_sign_in:
      // Toggles against the entry's current state, not against what the menu last showed.
      set_start_at_sign_in(!is_start_at_sign_in());
      break;
    case menu_gamepad_setup:
      open_with_desktop(std::string(help_page) + "#gamepad");
      break;
    case menu_open_log:
      open_with_desktop(log_path());
      break;
    case menu_help:
      open_with_desktop(help_page);
      break;
    case menu_quit:
      tray.quit = true;  // once the click has been answered
      break;
    // Commands this platform doesn't handle, such as menu_allow_firewall or menu_install_driver,
    // do nothing.
    default:
      break;
  }
}

// The watcher's answer. Without an icon, one line says why, and the welcome
// still goes out as a notification.
void registered(TrayState& tray, sd_bus* bus, Registration result, const std::string& error) {
  if (result == Registration::Shown) {
    tray.told_no_icon = false;
    if (tray.welcome) send_notification(bus, {"Tray", std::string(balloon_title), balloon_text(tray.start.computer_name)});
    // Cleared on every path, so a later registration after a watcher restart sends no second
    // welcome.
    tray.welcome = false;
    return;
  }
  if (!tray.told_no_icon) {
    if (result == Registration::NoWatcher) {
      log_line("Tray: no StatusNotifierWatcher on the session bus, so no icon (GNOME needs its AppIndicator "
               "extension). Korvel keeps running.");
    } else {
      log_line("Tray: the StatusNotifierWatcher refused the icon (" + error + "). Korvel keeps running.");
    }
    tray.told_no_icon = true;
  }
  if (tray.welcome) {
    send_notification(bus, {"Tray", std::string(balloon_title), welcome_without_icon_text(tray.start.computer_name)});
  }
  tray.welcome = false;
}

}  // namespace

void run_tray(TrayStart start) {
  TrayState tray;
  // Only on the very first run: start at sign-in is turned on, the marker is written and a welcome
  // is owed.
  if (first_launch()) {
    set_start_at_sign_in(true);
    mark_launched();
    tray.welcome = true;
  }
  tray.welcome = tray.welcome || start.welcome;
  // Read from start while it is still whole, before it is moved into tray.start.
  tray.last_status = start.session_summary();
  tray.last_bluetooth_problem = start.bluetooth_problem();
  tray.start = std::move(start);

  auto opened = dbus::open_bus(dbus::BusKind::Session);
  if (auto* failure = std::get_if<dbus::OpenFailure>(&opened)) {
    log_line("Tray: no session bus (" + failure->text + "). Korvel keeps running without an icon.");
    park();
  }
  const dbus::BusPtr bus = std::move(std::get<dbus::BusPtr>(opened));

  // The lambdas hold tray, menu and notice by reference; they stay valid because this function
  // ends only in park or quit, neither of which returns.
  DbusMenu menu(bus.get(), [&tray] { return menu_items(menu_inputs(tray)); },
                [&tray](uint32_t command) { act(tray, command); });
  MenuNotification notice(bus.get(), [&](uint32_t command) {
    act(tray, command);
    menu.refresh();
    // A toggled check mark shows at once, as in a menu.
    if (command == menu_start_at_sign_in) notice.show(menu_notice(menu_inputs(tray)));
  });
  StatusNotifier item(
      bus.get(),
      [&tray, raw = bus.get()](Registration result, const std::string& error) { registered(tray, raw, result, error); },
      [&] { notice.show(menu_notice(menu_inputs(tray))); });
  item.show(tray.last_status.has_value(), tooltip_text(tray.last_status));
  const ColorSchemeWatch color_scheme(bus.get(), [&item](uint32_t value) { item.set_dark_panel(dark_panel(value)); });
  // Preset so a menu that couldn't be served is reported with this text; item.start overwrites it
  // with its own reason.
  std::string failure = "can't serve its menu";
  if (!menu.served() || !item.start(failure)) {
    log_line("Tray: " + failure + " on the session bus. Korvel keeps running without an icon.");
    park();
  }

  Clock::time_point next_look = Clock::now() + std::chrono::seconds(1);
  for (;;) {
    int r = 0;
    // Handles queued messages until none is left, stopping early once a callback sets quit; r
    // keeps the last result: 0 for an empty queue, negative for an error.
    while (!tray.quit && (r = sd_bus_process(bus.get(), nullptr)) > 0) {
    }
    if (tray.quit) {
      notice.close();
      quit(bus.get());
    }
    const Clock::time_point now = Clock::now();
    // A look every second while the bus is healthy: a look at 10.0 s plans the next at 11.0 s,
    // counted from now, so a late wake-up causes no burst of looks.
    if (r >= 0 && now >= next_look) {
      next_look = now + std::chrono::seconds(1);
      const std::optional<SessionSummary> status = tray.start.session_summary();
      if (status != tray.last_status) {
        tray.last_status = status;
        item.show(status.has_value(), tooltip_text(status));
        menu.refresh();
        log_line("Tray: " + status_line(status) + ".");
      }
      // Bluetooth comes and goes with BlueZ: the menu says whether anything can pair.
      if (auto bluetooth = tray.start.bluetooth_problem(); bluetooth != tray.last_bluetooth_problem) {
        tray.last_bluetooth_problem = std::move(bluetooth);
        menu.refresh();
      }
      continue;
    }
    if (r >= 0) {
      // In this branch now is before next_look, so the wait is positive and lasts at most until
      // the next look.
      const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(next_look - now);
      r = sd_bus_wait(bus.get(), static_cast<uint64_t>(wait.count()));
      // An interrupted wait is not a lost bus.
      if (r == -EINTR) r = 0;
    }
    // A failure from processing or waiting ends the icon for good: the thread parks without
    // opening the bus again.
    if (r < 0) {
      log_line("Tray: lost the session bus (" + dbus::errno_text(r) + "). Korvel keeps running without an icon.");
      park();
    }
  }
}

}  // namespace korvel
