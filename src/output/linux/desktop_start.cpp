// Start-up's entry into the Linux desktop back ends, in this order: under Wayland
// the compositor's own input interfaces (GNOME's remote desktop, wlroots' virtual
// devices, KWin's fake input), then uinput;
// XTest on an X11 session (or for the X11 windows of a Wayland session when nothing
// else works); else the print back end so that the session lines still show.
#include <cstdlib>
#include <string>

#include "base/linux/wayland_connection.h"
#include "base/linux/wayland_session.h"
#include "base/log.h"
#include "output/desktop_start.h"
#include "output/linux/exit_release.h"
#include "output/linux/kwin_injector.h"
#include "output/linux/linux_desktop_sink.h"
#include "output/linux/logind_watch.h"
#include "output/linux/mutter_injector.h"
#include "output/linux/pad_bus_uinput.h"
#include "output/linux/session_gate.h"
#include "output/linux/session_view.h"
#include "output/linux/uinput_injector.h"
#include "output/linux/wayland_session_view.h"
#include "output/linux/wlroots_injector.h"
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

// Why no compositor interface fits, and the connection when there is one: it still
// tells uinput the session's keymap and the desktop's shape.
struct NoCompositorInput {
  std::string reason;
  std::unique_ptr<WaylandConnection> connection;
};

// The compositor's own input interface: GNOME's remote desktop when the session bus
// offers it, else by the globals the compositor offers.
std::variant<std::unique_ptr<Injector>, NoCompositorInput> compositor_injector(const std::string& display) {
  auto mutter = MutterInjector::open();
  if (auto* injector = std::get_if<std::unique_ptr<MutterInjector>>(&mutter)) {
    log_line("Desktop input: GNOME (mutter's remote desktop session on the session bus).");
    return std::move(*injector);
  }
  auto connection = WaylandConnection::open();
  if (auto* failed = std::get_if<std::string>(&connection)) return NoCompositorInput{*failed, nullptr};
  auto& c = std::get<std::unique_ptr<WaylandConnection>>(connection);
  if (WlrootsInjector::offered(*c)) {
    auto wlroots = WlrootsInjector::open(std::move(c));
    if (auto* failed = std::get_if<std::string>(&wlroots)) {
      return NoCompositorInput{"the wlroots virtual devices failed: " + *failed, nullptr};
    }
    log_line("Desktop input: wlroots virtual pointer and keyboard on " + display + " (the compositor offers them).");
    return std::move(std::get<std::unique_ptr<WlrootsInjector>>(wlroots));
  }
  if (KWinInjector::offered(*c)) {
    auto kwin = KWinInjector::open(std::move(c));
    if (auto* failed = std::get_if<std::string>(&kwin)) return NoCompositorInput{"KWin's fake input failed: " + *failed, nullptr};
    log_line("Desktop input: KWin fake input on " + display +
             " (the compositor offers it; keys by the session's layout).");
    return std::move(std::get<std::unique_ptr<KWinInjector>>(kwin));
  }
  // KDE Plasma offers its fake input only to programs installed with a desktop entry that asks for it.
  return NoCompositorInput{"the compositor on " + display + " offers no input interface that Korvel knows", std::move(c)};
}

// uinput keys are positions: the session's layout says which one types what. Under
// Wayland the compositor tells it (and the outputs' layout) to every client; else the
// X server, when there is one, tells it (XWayland follows the compositor's layout and
// spans its outputs); without either the system's keyboard setting is the guess.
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

std::variant<std::unique_ptr<Injector>, int> open_uinput_injector(std::unique_ptr<WaylandConnection> wayland = nullptr,
                                                                  const std::string& wayland_name = {}) {
  const char* display = std::getenv("DISPLAY");
  std::unique_ptr<SessionView> session = display && *display ? open_x_session_view(display) : nullptr;
  if (!session) session = system_session_view("/etc/default/keyboard");
  if (wayland) session = wayland_session_view(std::move(wayland), wayland_name, std::move(session));
  const std::string source = session->source();
  auto opened = UinputInjector::open(std::move(session));
  if (auto* error = std::get_if<int>(&opened)) return *error;
  log_line("Desktop input: uinput keys follow the keyboard layout of " + source + ".");
  return gate_by_login_session(std::move(std::get<std::unique_ptr<UinputInjector>>(opened)));
}

}  // namespace

std::unique_ptr<InputSink> make_desktop_sink(std::optional<double> aspect) {
  auto bus = pad_bus();
  // Under Wayland, XTest reaches only the X11 windows of XWayland: the compositor and uinput come first there.
  const bool on_wayland = wayland_session();
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const std::string wayland = display ? display : "";
  std::string wayland_problem;
  std::optional<int> uinput_error;
  if (on_wayland) {
    auto compositor = compositor_injector(wayland);
    if (auto* injector = std::get_if<std::unique_ptr<Injector>>(&compositor)) {
      // A compositor that ends may come back on the same display (a restarted sway, KWin after a crash).
      auto reopen = [display = std::string(wayland)]() -> std::unique_ptr<Injector> {
        auto again = compositor_injector(display);
        auto* back = std::get_if<std::unique_ptr<Injector>>(&again);
        return back ? std::move(*back) : nullptr;
      };
      return std::make_unique<LinuxDesktopSink>(std::move(*injector), aspect, std::move(bus), reopen);
    }
    NoCompositorInput& none = std::get<NoCompositorInput>(compositor);
    wayland_problem = none.reason;
    auto uinput = open_uinput_injector(std::move(none.connection), wayland);
    if (auto* injector = std::get_if<std::unique_ptr<Injector>>(&uinput)) {
      log_line("Desktop input: uinput (Wayland session: " + wayland_problem + ").");
      return std::make_unique<LinuxDesktopSink>(std::move(*injector), aspect, std::move(bus));
    }
    uinput_error = std::get<int>(uinput);
  }
  auto x11 = XTestInjector::open();
  if (auto* injector = std::get_if<std::unique_ptr<XTestInjector>>(&x11)) {
    std::string line = "Desktop input: X11 (XTest) on " + (*injector)->display_name();
    if (on_wayland) {
      line += ", which reaches only X11 windows in this Wayland session (" + wayland_problem + "; " +
              uinput_problem(*uinput_error) + ")";
    }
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
  std::string reasons = "No X11 session (" + no_x11 + ")";
  if (on_wayland) reasons += ", " + wayland_problem;
  log_line("Desktop input: off. " + reasons + " and " + uinput_problem(*uinput_error) +
           ". Printing what would happen instead.");
  return std::make_unique<PrintSink>(aspect.value_or(16.0 / 9.0));
}

// Linux has no driver to install: the pad needs only /dev/uinput.
bool gamepad_driver_present() { return false; }

void release_desktop_input() { release_now(); }

}  // namespace korvel
