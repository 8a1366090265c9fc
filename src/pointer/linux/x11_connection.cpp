#include "pointer/linux/x11_connection.h"

#include <array>
#include <mutex>
#include <set>
#include <tuple>

#include "base/log.h"

#include <X11/Xlib.h>

namespace korvel {
namespace {

int on_x_error(Display* display, XErrorEvent* error);
int on_io_error(Display* display);

// The process-wide error handler sees every connection; these are ours.
std::mutex registry_lock;
std::array<X11Connection*, 4> registry{};
XErrorHandler previous_handler = nullptr;
XErrorHandler default_handler = nullptr;
XIOErrorHandler previous_io_handler = nullptr;

X11Connection* find_connection(Display* display) {
  std::lock_guard guard(registry_lock);
  for (X11Connection* c : registry) {
    if (c != nullptr && c->display() == display) return c;
  }
  return nullptr;
}

void install_error_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Xlib's own default ends the process; keep it only for connections that
    // someone else opened with it in place.
    const XErrorHandler current = XSetErrorHandler(nullptr);
    default_handler = XSetErrorHandler(current);
    previous_handler = XSetErrorHandler(on_x_error);
    previous_io_handler = XSetIOErrorHandler(on_io_error);
  });
}

int on_x_error(Display* display, XErrorEvent* error) {
  X11Connection* connection = find_connection(display);
  if (connection == nullptr) {
    if (previous_handler != nullptr && previous_handler != default_handler) return previous_handler(display, error);
    return 0;
  }
  connection->count_error();
  // One line per kind of error: a fault that repeats every frame must not flood the log.
  static std::mutex seen_lock;
  static std::set<std::tuple<int, int, int>> seen;
  {
    std::lock_guard guard(seen_lock);
    if (!seen.emplace(error->error_code, error->request_code, error->minor_code).second) return 0;
  }
  char text[160] = {};
  XGetErrorText(display, error->error_code, text, int(sizeof text));
  log_line("Big pointer: X error " + std::string(text) + " (request " + std::to_string(error->request_code) + "." +
           std::to_string(error->minor_code) + "); going on.");
  return 0;
}

// Xlib's default ends the process here; for our connections the exit handler
// that follows marks the connection lost instead.
int on_io_error(Display* display) {
  if (find_connection(display) == nullptr && previous_io_handler != nullptr) return previous_io_handler(display);
  return 0;
}

}  // namespace

std::unique_ptr<X11Connection> X11Connection::open(const std::string& name) {
  install_error_handler();
  Display* display = XOpenDisplay(name.c_str());
  if (display == nullptr) return nullptr;
  return std::unique_ptr<X11Connection>(new X11Connection(display));
}

X11Connection::X11Connection(Display* display) : display_(display) {
  XSetIOErrorExitHandler(display_, on_lost, this);
  std::lock_guard guard(registry_lock);
  for (X11Connection*& slot : registry) {
    if (slot == nullptr) {
      slot = this;
      break;
    }
  }
}

unsigned long X11Connection::root() const { return DefaultRootWindow(display_); }

X11Connection::~X11Connection() {
  {
    std::lock_guard guard(registry_lock);
    for (X11Connection*& slot : registry) {
      if (slot == this) slot = nullptr;
    }
  }
  XCloseDisplay(display_);
}

void X11Connection::on_lost(Display*, void* self) {
  auto* connection = static_cast<X11Connection*>(self);
  // Both of the pointer's connections see the same loss; one line says so.
  static std::atomic<bool> said{false};
  if (!connection->lost_.exchange(true) && !said.exchange(true)) {
    log_line("Big pointer: off, the X server went away.");
  }
  // Returning instead of exiting leaves the display marked dead, so later calls return at once.
}

}  // namespace korvel
