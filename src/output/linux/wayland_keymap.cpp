#include "output/linux/wayland_keymap.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>

#include "base/linux/wayland_connection.h"

namespace korvel {
namespace {

void ignore_enter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void ignore_leave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
void ignore_key(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void ignore_repeat(void*, wl_keyboard*, int32_t, int32_t) {}

}  // namespace

WaylandKeymap::WaylandKeymap(WaylandConnection& connection) : context_(new_xkb_context()) {
  static const wl_keyboard_listener listener = {on_keymap,    ignore_enter, ignore_leave,
                                                ignore_key,   on_modifiers, ignore_repeat};
  if (!connection.seat() || !connection.seat_has_keyboard() || !context_) return;
  keyboard_ = wl_seat_get_keyboard(connection.seat());
  wl_keyboard_add_listener(keyboard_, &listener, this);
}

WaylandKeymap::~WaylandKeymap() {
  if (keyboard_) wl_keyboard_destroy(keyboard_);
}

void WaylandKeymap::on_keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
  auto* self = static_cast<WaylandKeymap*>(data);
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (text != MAP_FAILED) {
      // The text ends with a NUL that is counted in `size`.
      XkbKeymapPtr keymap(xkb_keymap_new_from_buffer(self->context_.get(), static_cast<const char*>(text),
                                                     strnlen(static_cast<const char*>(text), size),
                                                     XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
      munmap(text, size);
      if (keymap) {
        self->keymap_ = std::move(keymap);
        self->rebuild();
      }
    }
  }
  close(fd);
}

void WaylandKeymap::on_modifiers(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t locked,
                                 uint32_t group) {
  auto* self = static_cast<WaylandKeymap*>(data);
  const LayoutState state{group, locked};
  if (state == self->state_) return;
  self->state_ = state;
  if (self->keymap_) self->rebuild();
}

void WaylandKeymap::rebuild() { lookup_.emplace(keymap_.get(), state_); }

}  // namespace korvel
