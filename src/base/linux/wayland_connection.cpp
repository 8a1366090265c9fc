/*
 * Mirrors the compositor's registry for one client connection. on_global records every advertised
 * global and binds the first seat and the xdg-output manager. It also turns each wl_output into an
 * Output whose listeners fill in the position, current mode, scale and, once the manager exists,
 * the logical box. open() makes two round trips so that both the globals and the per-object events
 * have arrived before it returns. layout() and outputs() then read the stored boxes, preferring
 * the xdg-output box to the wl_output mode.
 */
#include "base/linux/wayland_connection.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "xdg-output-unstable-v1-client.h"

namespace korvel {

struct WaylandConnection::Output {
  // The registry name, the key on_global_remove matches when the output goes away.
  uint32_t name = 0;
  wl_output* output = nullptr;
  // Stays null until watch_logical finds an xdg-output manager.
  zxdg_output_v1* logical = nullptr;
  LayoutBox mode;  // from wl_output: the position and the current mode's pixels
  LayoutBox box;   // from xdg-output, when the compositor has it
  // Never below 1: output_scale clamps what the compositor sends.
  int32_t scale = 1;

  ~Output() {
    if (logical) zxdg_output_v1_destroy(logical);
    if (output) wl_output_destroy(output);
  }
};

namespace {

using Output = WaylandConnection::Output;

// Only the position is kept; the physical size, subpixel layout, make, model and transform are
// ignored.
void output_geometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*,
                     const char*, int32_t) {
  auto* o = static_cast<Output*>(data);
  o->mode.x = x;
  o->mode.y = y;
}

// The compositor may list several modes; only the one flagged current sets the size, so a later
// non-current mode can't overwrite it.
void output_mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
  if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
  auto* o = static_cast<Output*>(data);
  o->mode.width = width;
  o->mode.height = height;
}

void output_done(void*, wl_output*) {}
void output_scale(void* data, wl_output*, int32_t factor) { static_cast<Output*>(data)->scale = std::max(factor, 1); }

// Four entries are enough because add_output binds at version 2 at most, so the name and
// description events of later versions never arrive.
const wl_output_listener kOutputListener = {output_geometry, output_mode, output_done, output_scale};

void logical_position(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
  auto* o = static_cast<Output*>(data);
  o->box.x = x;
  o->box.y = y;
}

void logical_size(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
  auto* o = static_cast<Output*>(data);
  o->box.width = width;
  o->box.height = height;
}

void logical_done(void*, zxdg_output_v1*) {}
void logical_text(void*, zxdg_output_v1*, const char*) {}

// One no-op serves both the name and the description events.
const zxdg_output_v1_listener kLogicalListener = {logical_position, logical_size, logical_done, logical_text,
                                                  logical_text};

// data is &seat_keyboard_, and each capabilities event replaces the flag, so a seat that loses its
// keyboard reads false again.
void seat_capabilities(void* data, wl_seat*, uint32_t capabilities) {
  *static_cast<bool*>(data) = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
}

void seat_name(void*, wl_seat*, const char*) {}

const wl_seat_listener kSeatListener = {seat_capabilities, seat_name};

}  // namespace

std::optional<LayoutBox> bounding_box(const std::vector<LayoutBox>& boxes) {
  std::optional<LayoutBox> out;
  for (const LayoutBox& b : boxes) {
    if (b.width <= 0 || b.height <= 0) continue;
    if (!out) {
      out = b;
      continue;
    }
    // Grows the box to cover b, as in {0,0,1920,1080} with {1920,-200,1280,1024}: right 3200,
    // bottom 1080, x 0, y -200, so the result is {0,-200,3200,1280}.
    const int32_t right = std::max(out->x + out->width, b.x + b.width);
    const int32_t bottom = std::max(out->y + out->height, b.y + b.height);
    out->x = std::min(out->x, b.x);
    out->y = std::min(out->y, b.y);
    out->width = right - out->x;
    out->height = bottom - out->y;
  }
  return out;
}

std::variant<std::unique_ptr<WaylandConnection>, std::string> WaylandConnection::open() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  // wl_display_connect(nullptr) reads WAYLAND_DISPLAY itself; checking it here first gives a
  // clearer reason.
  if (!name || !*name) return std::string("WAYLAND_DISPLAY is not set");
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return "can't connect to the Wayland display " + std::string(name) + " (" + std::strerror(errno) + ")";
  // Owned before the registry exists, so every early return destroys the registry and disconnects.
  std::unique_ptr<WaylandConnection> c(new WaylandConnection(display));
  // Static because the registry keeps a pointer to it for as long as it lives.
  static const wl_registry_listener listener = {on_global, on_global_remove};
  c->registry_ = wl_display_get_registry(display);
  wl_registry_add_listener(c->registry_, &listener, c.get());
  // The first round trip brings the globals, the second the seat's and the outputs' own events.
  if (wl_display_roundtrip(display) < 0 || wl_display_roundtrip(display) < 0) {
    return "the Wayland display " + std::string(name) + " failed at start (" + c->failure() + ")";
  }
  return c;
}

WaylandConnection::WaylandConnection(wl_display* display) : display_(display) {}

WaylandConnection::~WaylandConnection() {
  // Outputs go first, so their xdg-output and wl_output proxies are destroyed before the manager
  // and before the display disconnects.
  outputs_.clear();
  if (xdg_outputs_) zxdg_output_manager_v1_destroy(xdg_outputs_);
  if (seat_) wl_seat_destroy(seat_);
  if (registry_) wl_registry_destroy(registry_);
  wl_display_disconnect(display_);
}

void WaylandConnection::on_global(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
  auto* self = static_cast<WaylandConnection*>(data);
  // Recorded before binding, because bind() looks the interface up in globals_.
  self->globals_.push_back({name, interface, version});
  const std::string_view which = interface;
  if (which == wl_seat_interface.name && !self->seat_) {
    // Only the first seat is bound, and at version 1.
    self->seat_ = static_cast<wl_seat*>(self->bind(&wl_seat_interface, 1));
    wl_seat_add_listener(self->seat_, &kSeatListener, &self->seat_keyboard_);
  } else if (which == zxdg_output_manager_v1_interface.name && !self->xdg_outputs_) {
    self->xdg_outputs_ = static_cast<zxdg_output_manager_v1*>(self->bind(&zxdg_output_manager_v1_interface, 2));
    // Outputs announced before the manager get their xdg-output objects now.
    for (auto& o : self->outputs_) self->watch_logical(*o);
  } else if (which == wl_output_interface.name) {
    self->add_output(name, version);
  }
}

void WaylandConnection::on_global_remove(void* data, wl_registry*, uint32_t name) {
  auto* self = static_cast<WaylandConnection*>(data);
  std::erase_if(self->globals_, [name](const Global& g) { return g.name == name; });
  // Erasing an Output destroys its proxies through its destructor.
  std::erase_if(self->outputs_, [name](const std::unique_ptr<Output>& o) { return o->name == name; });
}

void WaylandConnection::add_output(uint32_t name, uint32_t version) {
  auto o = std::make_unique<Output>();
  o->name = name;
  // Binds by this global's own name, not through bind(), which would always pick the first
  // wl_output; the version is capped at 2.
  o->output = static_cast<wl_output*>(wl_registry_bind(registry_, name, &wl_output_interface, std::min(version, 2u)));
  // The listeners get the raw Output pointer; it stays valid after the move into outputs_, since
  // the heap object itself does not move.
  wl_output_add_listener(o->output, &kOutputListener, o.get());
  watch_logical(*o);
  outputs_.push_back(std::move(o));
}

void WaylandConnection::watch_logical(Output& o) {
  // A no-op without a manager or when already watching, so both add_output and on_global may call
  // it without creating a second xdg-output.
  if (!xdg_outputs_ || o.logical) return;
  o.logical = zxdg_output_manager_v1_get_xdg_output(xdg_outputs_, o.output);
  zxdg_output_v1_add_listener(o.logical, &kLogicalListener, &o);
}

bool WaylandConnection::offers(std::string_view interface) const {
  return std::any_of(globals_.begin(), globals_.end(), [&](const Global& g) { return g.interface == interface; });
}

void* WaylandConnection::bind(const wl_interface* interface, uint32_t version) {
  for (const Global& g : globals_) {
    if (g.interface == interface->name) {
      // Takes the lower version: a global offered at 4 and asked for at 1 is bound at 1.
      return wl_registry_bind(registry_, g.name, interface, std::min(version, g.version));
    }
  }
  return nullptr;
}

std::optional<LayoutBox> WaylandConnection::layout() const {
  std::vector<LayoutBox> boxes;
  // A positive width means the xdg-output size has arrived; otherwise the current mode's pixels
  // are used, and bounding_box skips outputs still without a size.
  for (const auto& o : outputs_) boxes.push_back(o->box.width > 0 ? o->box : o->mode);
  return bounding_box(boxes);
}

std::vector<WaylandConnection::OutputView> WaylandConnection::outputs() const {
  std::vector<OutputView> out;
  for (const auto& o : outputs_) {
    const LayoutBox box = o->box.width > 0 ? o->box : o->mode;
    if (box.width > 0 && box.height > 0) out.push_back({o->output, box, o->scale});
  }
  return out;
}

int WaylandConnection::fd() const { return wl_display_get_fd(display_); }

bool WaylandConnection::dispatch(std::chrono::nanoseconds limit) {
  // prepare_read fails when events already wait in the queue; reading is then skipped and only
  // those are handled.
  if (wl_display_prepare_read(display_) == 0) {
    const int64_t ns = std::max<int64_t>(limit.count(), 0);
    // A negative limit counts as zero, so ppoll returns at once; 1.5 ms becomes 0 s and 1500000
    // ns.
    const timespec wait{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
    pollfd ready{wl_display_get_fd(display_), POLLIN, 0};
    if (ppoll(&ready, 1, &wait, nullptr) > 0) {
      if (wl_display_read_events(display_) < 0) return false;
    } else {
      // A timeout or a poll error must cancel the prepared read, or other readers on the
      // connection would block.
      wl_display_cancel_read(display_);
    }
  }
  return wl_display_dispatch_pending(display_) >= 0;
}

bool WaylandConnection::flush() {
  // A full socket buffer (EAGAIN) is not a failure: what is left goes out with the next flush.
  return wl_display_flush(display_) >= 0 || errno == EAGAIN;
}

bool WaylandConnection::settle() {
  // On a queue of its own, so that no other queue's events are handled on this thread.
  wl_event_queue* queue = wl_display_create_queue(display_);
  // The round trip's done event arrives on this private queue once the compositor has handled
  // everything sent before it, including requests from other threads.
  const bool ok = wl_display_roundtrip_queue(display_, queue) >= 0;
  wl_event_queue_destroy(queue);
  return ok;
}

std::string WaylandConnection::failure() const {
  const int error = wl_display_get_error(display_);
  if (error == 0) return "no error";
  // Only EPROTO carries protocol details; any other error is a plain errno value.
  if (error != EPROTO) return std::strerror(error);
  const wl_interface* interface = nullptr;
  uint32_t id = 0;
  const uint32_t code = wl_display_get_protocol_error(display_, &interface, &id);
  return "protocol error " + std::to_string(code) + " on " + (interface ? interface->name : "an unknown object");
}

}  // namespace korvel
