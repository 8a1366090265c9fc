#include "pointer/linux/x11_cursors.h"

#include <sys/socket.h>

#include <atomic>
#include <exception>

#include "pointer/pointer_start.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace korvel {
namespace {

// Calls come under the cursor state's lock, so the connection is never used by
// two threads at once. XFixes counts hides per connection: hide once, show once.
class X11Cursors final : public CursorSystem {
 public:
  void attach(std::unique_ptr<X11Connection> connection) {
    socket_ = ConnectionNumber(connection->display());
    connection_.store(connection.release());
  }

  void replace_with_transparent(uint32_t) override {
    X11Connection* c = connection_.load();
    if (c == nullptr || hidden_) return;
    XFixesHideCursor(c->display(), c->root());
    XFlush(c->display());
    hidden_ = true;
  }

  void restore() override {
    X11Connection* c = connection_.load();
    if (c == nullptr || !hidden_) return;
    XFixesShowCursor(c->display(), c->root());
    XFlush(c->display());
    hidden_ = false;
  }

  // For a failing process: no Xlib call (the failing thread may be inside one),
  // only the socket closed, after which the server shows the cursor again.
  void drop_connection() {
    const int fd = socket_.load();
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
  }

 private:
  std::atomic<X11Connection*> connection_{nullptr};  // kept for the process's life
  std::atomic<int> socket_{-1};
  bool hidden_ = false;
};

X11Cursors& x11_cursors() {
  static X11Cursors cursors;
  return cursors;
}

std::terminate_handler previous_terminate = nullptr;

[[noreturn]] void on_terminate() {
  x11_cursors().drop_connection();
  if (previous_terminate != nullptr) previous_terminate();
  std::abort();
}

}  // namespace

CursorState& system_cursors() {
  static CursorState state(x11_cursors());
  return state;
}

void attach_cursor_connection(std::unique_ptr<X11Connection> connection) { x11_cursors().attach(std::move(connection)); }

// Hides end with the connection that made them, so a killed run leaves nothing to reload.
void reload_system_cursors() {}

void install_fatal_hook() {
  system_cursors();  // made now, not first inside a failing thread
  previous_terminate = std::set_terminate(on_terminate);
}

// Ctrl+C and the other ending signals close the connection with the process,
// and the server shows the cursor again then.
void install_console_handler() {}

void restore_cursors_for_good() { system_cursors().restore_cursors_for_good(); }

}  // namespace korvel
