// Start-up's entry into the Linux desktop back ends: XTest on an X11 session,
// uinput under Wayland or without X, else the print back end so that the session
// lines still show.
#include <cstdlib>
#include <string>

#include "base/log.h"
#include "output/desktop_start.h"
#include "output/linux/exit_release.h"
#include "output/linux/linux_desktop_sink.h"
#include "output/linux/logind_watch.h"
#include "output/linux/mutter_injector.h"
#include "output/linux/pad_bus_uinput.h"
#include "output/linux/session_gate.h"
#include "output/linux/session_view.h"
#include "output/linux/uinput_injector.h"
#include "output/linux/x_session_view.h"
#include "output/linux/xtest_injector.h"
#include "output/print_sink.h"

namespace korvel {
namespace {

std::unique_ptr<PadBus> pad_bus() {
  // The pad itself is made at the first pad action; here only the access is checked.
  auto probe = open_uinput();
  if (const int* error = std::get_if<int>(&probe)) {
    log_line("Gamepad: off. It needs /dev/uinput (" + uinput_problem(*error) + ").");
    return nullptr;
  }
  log_line("Gamepad: ready (uinput).");
  return std::make_unique<UinputPadBus>(open_uinput);
}

// uinput keys are positions: the session's layout says which one types what. Under
// Wayland the X server, when there is one, is XWayland, which follows the compositor's
// layout and spans its outputs; without it the system's keyboard setting is the guess.
// uinput devices belong to the seat: while another login session is in front they
// are held back. The gate lives as long as the sink, which is never destroyed.
std::unique_ptr<Injector> gate_by_login_session(std::unique_ptr<Injector> injector) {
  auto gate = std::make_unique<SessionGate>(std::move(injector));
  static std::unique_ptr<LogindWatch> watch;
  auto started = LogindWatch::start([g = gate.get()](bool active) { g->set_active(active); });
  if (auto* reason = std::get_if<std::string>(&started)) {
    log_line("Desktop input: can't follow the login session (" + *reason +
             "), so uinput input goes on even while another session is in front.");
  } else {
    watch = std::move(std::get<std::unique_ptr<LogindWatch>>(started));
  }
  return gate;
}

std::variant<std::unique_ptr<Injector>, int> open_uinput_injector() {
  const char* display = std::getenv("DISPLAY");
  std::unique_ptr<SessionView> session = display && *display ? open_x_session_view(display) : nullptr;
  if (!session) session = system_session_view("/etc/default/keyboard");
  const std::string source = session->source();
  auto opened = UinputInjector::open(std::move(session));
  if (auto* error = std::get_if<int>(&opened)) return *error;
  log_line("Desktop input: uinput keys follow the keyboard layout of " + source + ".");
  return gate_by_login_session(std::move(std::get<std::unique_ptr<UinputInjector>>(opened)));
}

}  // namespace

std::unique_ptr<InputSink> make_desktop_sink(std::optional<double> aspect) {
  auto bus = pad_bus();
  // Under Wayland, XTest reaches only the X11 windows of XWayland: uinput comes first there.
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool on_wayland = wayland && *wayland;
  std::optional<int> uinput_error;
  if (on_wayland) {
    // GNOME: mutter offers its remote desktop session on the session bus.
    auto mutter = MutterInjector::open();
    if (auto* injector = std::get_if<std::unique_ptr<MutterInjector>>(&mutter)) {
      log_line("Desktop input: GNOME (mutter's remote desktop session on the session bus).");
      return std::make_unique<LinuxDesktopSink>(std::move(*injector), aspect, std::move(bus));
    }
    auto uinput = open_uinput_injector();
    if (auto* injector = std::get_if<std::unique_ptr<Injector>>(&uinput)) {
      log_line("Desktop input: uinput (Wayland session).");
      return std::make_unique<LinuxDesktopSink>(std::move(*injector), aspect, std::move(bus));
    }
    uinput_error = std::get<int>(uinput);
  }
  auto x11 = XTestInjector::open();
  if (auto* injector = std::get_if<std::unique_ptr<XTestInjector>>(&x11)) {
    std::string line = "Desktop input: X11 (XTest) on " + (*injector)->display_name();
    if (on_wayland) line += ", which reaches only X11 windows in this Wayland session (" + uinput_problem(*uinput_error) + ")";
    log_line(line + ".");
    return std::make_unique<LinuxDesktopSink>(std::move(*injector), aspect, std::move(bus));
  }
  const std::string no_x11 = std::get<std::string>(x11);
  if (!uinput_error) {
    auto uinput = open_uinput_injector();
    if (auto* injector = std::get_if<std::unique_ptr<Injector>>(&uinput)) {
      log_line("Desktop input: uinput (no X11 session: " + no_x11 + ").");
      return std::make_unique<LinuxDesktopSink>(std::move(*injector), aspect, std::move(bus));
    }
    uinput_error = std::get<int>(uinput);
  }
  log_line("Desktop input: off. No X11 session (" + no_x11 + ") and " + uinput_problem(*uinput_error) +
           ". Printing what would happen instead.");
  return std::make_unique<PrintSink>(aspect.value_or(16.0 / 9.0));
}

// Linux has no driver to install: the pad needs only /dev/uinput.
bool gamepad_driver_present() { return false; }

void release_desktop_input() { release_now(); }

}  // namespace korvel
