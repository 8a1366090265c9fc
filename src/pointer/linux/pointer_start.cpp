// The big pointer's thread on an X11 or Wayland desktop, and why it stays off where it can't show.
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <variant>

#include "base/linux/wayland_session.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "pointer/linux/gnome_shell_overlay.h"
#include "pointer/linux/x11_connection.h"
#include "pointer/linux/x11_cursors.h"
#include "pointer/linux/wayland_overlay.h"
#include "pointer/linux/x11_overlay.h"
#include "pointer/pointer_start.h"
#include "pointer/ready_report.h"

namespace korvel {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The overlay, or why there is none. The cursor connection is handed over only
// when the overlay exists, so nothing hides the cursor without an X server.
std::variant<std::unique_ptr<OverlaySystem>, std::string> make_overlay() {
  // On Wayland the overlay follows where the receiver itself put the pointer: on
  // the layer shell where there is one, else through GNOME Shell's extension.
  if (wayland_session()) {
    auto made = make_wayland_overlay();
    if (std::holds_alternative<std::unique_ptr<OverlaySystem>>(made)) return made;
    if (auto shell = make_gnome_shell_overlay()) return std::move(*shell);
    return made;
  }
  const std::string name = environment("DISPLAY");
  if (name.empty()) return std::string("no X display (DISPLAY is not set)");
  auto connection = X11Connection::open(name);
  auto cursor_connection = connection ? X11Connection::open(name) : nullptr;
  if (!connection || !cursor_connection) return "can't open the X display \"" + name + "\"";
  auto made = make_x11_overlay(std::move(connection));
  if (std::holds_alternative<std::unique_ptr<OverlaySystem>>(made)) attach_cursor_connection(std::move(cursor_connection));
  return made;
}

void pointer_thread(std::shared_ptr<PointerShared> shared, std::promise<bool> ready) {
  name_current_thread("pointer");
  auto made = make_overlay();
  if (auto* reason = std::get_if<std::string>(&made)) {
    log_line("Big pointer: off, " + *reason + ".");
    ready.set_value(false);
    return;
  }
  auto& system = *std::get<std::unique_ptr<OverlaySystem>>(made);
  PointerOverlay overlay(system, *shared);
  ready.set_value(true);
  for (;;) overlay.run_pass();
}

}  // namespace

bool start_big_pointer(std::shared_ptr<PointerShared> shared) {
  return start_reporting_thread(pointer_thread, std::move(shared));
}

}  // namespace korvel
