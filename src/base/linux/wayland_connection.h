#pragma once
// One client connection to the Wayland compositor: the globals it offers, a seat,
// and the outputs with their place in the desktop layout (logical pixels, through
// xdg-output where the compositor has it). The owner polls fd() on a thread of its
// own and calls dispatch(); every call comes from that thread after open().
// Requests may be sent from any thread (libwayland locks the connection for that).
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_output;
struct wl_interface;
struct zxdg_output_manager_v1;

namespace korvel {

struct LayoutBox {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  friend bool operator==(const LayoutBox&, const LayoutBox&) = default;
};

// The smallest box around all boxes with a size; none when no box has one.
std::optional<LayoutBox> bounding_box(const std::vector<LayoutBox>& boxes);

class WaylandConnection {
 public:
  // Connects to $WAYLAND_DISPLAY and learns the globals and outputs; the reason in words when it can't.
  static std::variant<std::unique_ptr<WaylandConnection>, std::string> open();
  ~WaylandConnection();
  WaylandConnection(const WaylandConnection&) = delete;
  WaylandConnection& operator=(const WaylandConnection&) = delete;

  wl_display* display() { return display_; }
  bool offers(std::string_view interface) const;
  // Binds the first global of this interface at the lower of `version` and the offered one; null when absent.
  void* bind(const wl_interface* interface, uint32_t version);
  wl_seat* seat() { return seat_; }
  // Whether the seat has a keyboard now: asking a seat without one for it is a protocol error.
  bool seat_has_keyboard() const { return seat_keyboard_; }
  // The whole desktop layout, in logical pixels.
  std::optional<LayoutBox> layout() const;
  struct OutputView {
    wl_output* output;
    LayoutBox box;  // logical pixels
    int32_t scale;  // the integer factor from logical to buffer pixels
  };
  // The outputs with a size, as last announced.
  std::vector<OutputView> outputs() const;

  int fd() const;
  // Reads and handles whatever events wait; when none do, waits up to `limit` for some
  // (sends nothing: flush first). False once the connection has failed.
  bool dispatch(std::chrono::nanoseconds limit = {});
  // Sends the requests made so far; false once the connection has failed.
  bool flush();
  // Waits until the compositor has handled every request sent so far, from any thread:
  // a compositor drops what it has not read yet when the client's connection closes.
  bool settle();
  // Why the connection failed, in words.
  std::string failure() const;

  struct Global {
    uint32_t name;
    std::string interface;
    uint32_t version;
  };
  struct Output;

 private:
  explicit WaylandConnection(wl_display* display);
  static void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
  static void on_global_remove(void* data, wl_registry* registry, uint32_t name);
  void add_output(uint32_t name, uint32_t version);
  void watch_logical(Output& output);

  wl_display* display_;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  bool seat_keyboard_ = false;
  zxdg_output_manager_v1* xdg_outputs_ = nullptr;
  std::vector<Global> globals_;
  std::vector<std::unique_ptr<Output>> outputs_;
};

}  // namespace korvel
