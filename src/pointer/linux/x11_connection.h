#pragma once
// A connection to the X server that survives the server: X errors become log
// lines instead of Xlib's default (which ends the process), and a lost server
// marks the connection lost instead of exiting.
#include <atomic>
#include <memory>
#include <string>

// Xlib's own names, declared here so that Xlib's macros stay out of this header.
typedef struct _XDisplay Display;

namespace korvel {

class X11Connection {
 public:
  // Null when the display can't be opened.
  static std::unique_ptr<X11Connection> open(const std::string& name);
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  Display* display() const { return display_; }
  unsigned long root() const;  // the default screen's root window
  // The server went away: every later call on the display returns at once.
  bool lost() const { return lost_.load(); }
  // X errors reported on this connection so far.
  unsigned errors() const { return errors_.load(); }
  void count_error() { errors_ += 1; }

 private:
  explicit X11Connection(Display* display);
  static void on_lost(Display* display, void* self);

  Display* display_;
  std::atomic<bool> lost_{false};
  std::atomic<unsigned> errors_{0};
};

}  // namespace korvel
