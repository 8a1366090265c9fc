// A fullscreen Wayland window for the desktop input tests: it prints each pointer
// and keyboard event it receives, one line each, as the X11 witness does.
//   ready                                      the window is on screen
//   focus                                      the window has the keyboard focus
//   motion X Y                                 surface coordinates
//   button down|up CODE X Y                    input event code (272 left, 273 right)
//   axis vertical|horizontal VALUE             wheel amount as the compositor gives it
//   discrete vertical|horizontal STEPS         whole notches, where given
//   key down|up KEYSYM MODIFIERS CHARACTERS    keysym in hex; active modifiers as
//                                              Shift+Control+Mod1 or "-"; the characters
//                                              as U+XXXX,... or "-"
//   keymap                                     a new keymap arrived
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "xdg-shell-client.h"

namespace {

// Holds all the shared state; main passes its address as the user data of every listener, so each
// callback reaches the same object. width and height stay 0 until a toplevel configure gives a
// size, and x and y keep the last pointer position so that button lines can report where the press
// happened.
struct Witness {
  wl_display* display = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* shell = nullptr;
  wl_seat* seat = nullptr;
  wl_pointer* pointer = nullptr;
  wl_keyboard* keyboard = nullptr;
  wl_surface* surface = nullptr;
  xdg_surface* window = nullptr;
  xdg_toplevel* toplevel = nullptr;
  wl_buffer* buffer = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  double x = 0;
  double y = 0;
  xkb_context* xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_keymap* keymap = nullptr;
  xkb_state* state = nullptr;
  bool shown = false;
};

// Flushes after every line so that a process reading the pipe sees each event as soon as it
// arrives, not when the stdio buffer fills.
void line(const char* format, auto... args) {
  std::printf(format, args...);
  std::printf("\n");
  std::fflush(stdout);
}

const char* axis_name(uint32_t axis) { return axis == WL_POINTER_AXIS_VERTICAL_SCROLL ? "vertical" : "horizontal"; }

// --- pointer ---

void pointer_enter(void* data, wl_pointer*, uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
  // The entry coordinates are printed as a motion line, so a reader gets a position even if the
  // pointer never moves inside the window.
  auto* w = static_cast<Witness*>(data);
  w->x = wl_fixed_to_double(x);
  w->y = wl_fixed_to_double(y);
  line("motion %.2f %.2f", w->x, w->y);
}
void pointer_leave(void*, wl_pointer*, uint32_t, wl_surface*) {}
void pointer_motion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
  auto* w = static_cast<Witness*>(data);
  w->x = wl_fixed_to_double(x);
  w->y = wl_fixed_to_double(y);
  line("motion %.2f %.2f", w->x, w->y);
}
// Button events carry no coordinates, so the line reuses the position stored by the last enter or
// motion event.
void pointer_button(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
  auto* w = static_cast<Witness*>(data);
  line("button %s %u %.2f %.2f", state == WL_POINTER_BUTTON_STATE_PRESSED ? "down" : "up", button, w->x, w->y);
}
void pointer_axis(void*, wl_pointer*, uint32_t, uint32_t axis, wl_fixed_t value) {
  line("axis %s %.2f", axis_name(axis), wl_fixed_to_double(value));
}
void pointer_frame(void*, wl_pointer*) {}
void pointer_axis_source(void*, wl_pointer*, uint32_t) {}
void pointer_axis_stop(void*, wl_pointer*, uint32_t, uint32_t) {}
void pointer_axis_discrete(void*, wl_pointer*, uint32_t axis, int32_t steps) {
  line("discrete %s %d", axis_name(axis), steps);
}
void pointer_axis_value120(void*, wl_pointer*, uint32_t, int32_t) {}

// Listener entries are positional and must follow the protocol's event order; unused events still
// need their empty handlers.
const wl_pointer_listener kPointer = {pointer_enter,       pointer_leave,     pointer_motion,
                                      pointer_button,      pointer_axis,      pointer_frame,
                                      pointer_axis_source, pointer_axis_stop, pointer_axis_discrete,
                                      pointer_axis_value120};

// --- keyboard ---

void keyboard_keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
  auto* w = static_cast<Witness*>(data);
  // Only XKB text keymaps can be compiled; the fd is closed on every path so that none leaks.
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
    close(fd);
    return;
  }
  // The mapping is read-only and private, and the fd is no longer needed once it is mapped.
  void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (text == MAP_FAILED) return;
  xkb_keymap* keymap = xkb_keymap_new_from_string(w->xkb, static_cast<const char*>(text), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                  XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(text, size);
  // On a failed compile the old keymap and state stay in place, so key events keep decoding with
  // the previous layout.
  if (!keymap) return;
  // The state is released before the keymap it was built from, and a fresh state starts with no
  // modifiers active until the next modifiers event.
  if (w->state) xkb_state_unref(w->state);
  if (w->keymap) xkb_keymap_unref(w->keymap);
  w->keymap = keymap;
  w->state = xkb_state_new(keymap);
  line("keymap");
}

void keyboard_enter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) { line("focus"); }
void keyboard_leave(void*, wl_keyboard*, uint32_t, wl_surface*) {}

// Walks every modifier index in the keymap and joins the names of those effectively active
// (depressed, latched or locked) with '+'; with none active it returns "-". It is called only once
// state exists, and keymap is always set alongside it.
std::string modifier_names(const Witness& w) {
  std::string out;
  for (xkb_mod_index_t i = 0; i < xkb_keymap_num_mods(w.keymap); ++i) {
    if (xkb_state_mod_index_is_active(w.state, i, XKB_STATE_MODS_EFFECTIVE) <= 0) continue;
    if (!out.empty()) out += '+';
    out += xkb_keymap_mod_get_name(w.keymap, i);
  }
  return out.empty() ? "-" : out;
}

// Produces the text the key types as comma-separated code points, or "-" when it types nothing, as
// for a bare modifier key.
std::string characters(xkb_state* state, xkb_keycode_t keycode) {
  char text[64] = {};
  xkb_state_key_get_utf8(state, keycode, text, sizeof text);
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    // UTF-8 to code points: the length is in the first byte's leading ones.
    uint32_t cp = *p;
    // For example "é" is C3 A9: C3 gives one extra byte and 0xC3 & 0x1F = 3, then (3 << 6) | (0xA9
    // & 0x3F) = 0xE9, printed as U+00E9.
    int extra = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
    if (extra) cp &= 0x3F >> extra;
    ++p;
    // The inner loop stops at the terminating zero, so a truncated sequence ends the string rather
    // than reading past it.
    for (; extra > 0 && *p; --extra, ++p) cp = (cp << 6) | (*p & 0x3F);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%sU+%04X", out.empty() ? "" : ",", cp);
    out += hex;
  }
  return out.empty() ? "-" : out;
}

void keyboard_key(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
  auto* w = static_cast<Witness*>(data);
  // Key events that arrive before any keymap has compiled are dropped, since there is no state to
  // decode them.
  if (!w->state) return;
  // Wayland key codes are evdev codes, and XKB keycodes are those plus 8.
  const xkb_keycode_t keycode = key + 8;
  const xkb_keysym_t sym = xkb_state_key_get_one_sym(w->state, keycode);
  line("key %s %#x %s %s", state == WL_KEYBOARD_KEY_STATE_PRESSED ? "down" : "up", sym, modifier_names(*w).c_str(),
       characters(w->state, keycode).c_str());
}

void keyboard_modifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
                        uint32_t group) {
  auto* w = static_cast<Witness*>(data);
  // The compositor's modifier masks replace the local state wholesale; the group goes into the
  // locked layout slot.
  if (w->state) xkb_state_update_mask(w->state, depressed, latched, locked, 0, 0, group);
}

void keyboard_repeat(void*, wl_keyboard*, int32_t, int32_t) {}

const wl_keyboard_listener kKeyboard = {keyboard_keymap, keyboard_enter,     keyboard_leave,
                                        keyboard_key,    keyboard_modifiers, keyboard_repeat};

// --- window ---

void shell_ping(void*, xdg_wm_base* shell, uint32_t serial) { xdg_wm_base_pong(shell, serial); }
const xdg_wm_base_listener kShell = {shell_ping};

// Fills a shared-memory file with 0x60 bytes, giving a uniform grey in XRGB8888. At 640x480 the
// stride is 2560 bytes and the size is 1228800 bytes.
wl_buffer* grey_buffer(Witness& w) {
  const int32_t stride = w.width * 4;
  const int32_t size = stride * w.height;
  const int fd = memfd_create("witness", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, size) < 0) return nullptr;
  void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pixels != MAP_FAILED) {
    std::memset(pixels, 0x60, size);
    munmap(pixels, size);
  }
  // Once the buffer exists, the pool and the local fd can be released, because the buffer keeps
  // the memory it was created from.
  wl_shm_pool* pool = wl_shm_create_pool(w.shm, fd, size);
  wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, w.width, w.height, stride, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  return buffer;
}

// The configure is acknowledged before the new buffer is committed, so that the commit applies to
// the acknowledged configure.
void window_configure(void* data, xdg_surface* window, uint32_t serial) {
  auto* w = static_cast<Witness*>(data);
  xdg_surface_ack_configure(window, serial);
  // A toplevel configure of 0x0 leaves the size to the client, and 640x480 is used in that case.
  if (w->width <= 0 || w->height <= 0) {
    w->width = 640;
    w->height = 480;
  }
  // Each configure replaces the buffer at the current size, so a resize to fullscreen is repainted
  // at the new size.
  if (w->buffer) wl_buffer_destroy(w->buffer);
  w->buffer = grey_buffer(*w);
  wl_surface_attach(w->surface, w->buffer, 0, 0);
  wl_surface_damage(w->surface, 0, 0, w->width, w->height);
  wl_surface_commit(w->surface);
  // "ready" is printed only on the first configure, after the first buffer is committed.
  if (!w->shown) line("ready");
  w->shown = true;
}
const xdg_surface_listener kWindow = {window_configure};

// The size is only stored here; it is applied on the xdg_surface configure that ends the sequence.
void toplevel_configure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
  auto* w = static_cast<Witness*>(data);
  if (width > 0 && height > 0) {
    w->width = width;
    w->height = height;
  }
}
void toplevel_close(void*, xdg_toplevel*) {}
void toplevel_bounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void toplevel_capabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevel = {toplevel_configure, toplevel_close, toplevel_bounds, toplevel_capabilities};

// A compositor may refuse a pointer or keyboard before the seat has one: they are
// asked for when they appear (a test's virtual devices come after the window).
void seat_capabilities(void* data, wl_seat* seat, uint32_t capabilities) {
  auto* w = static_cast<Witness*>(data);
  // The checks on pointer and keyboard keep a repeated capabilities event from creating a second
  // device object.
  if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && !w->pointer) {
    w->pointer = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(w->pointer, &kPointer, w);
  }
  if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !w->keyboard) {
    w->keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(w->keyboard, &kKeyboard, w);
  }
}
void seat_name(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeat = {seat_capabilities, seat_name};

void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  auto* w = static_cast<Witness*>(data);
  const std::string which = interface;
  // Each global is bound at a fixed version that the listener tables here are written for.
  if (which == wl_compositor_interface.name) {
    w->compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
  } else if (which == wl_shm_interface.name) {
    w->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (which == xdg_wm_base_interface.name) {
    w->shell = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
  } else if (which == wl_seat_interface.name && !w->seat) {
    // Version 5 to 7 gives whole wheel notches as axis_discrete.
    w->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, version < 7 ? version : 7));
  }
}
void global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {global, global_remove};

}  // namespace

int main() {
  Witness w;
  w.display = wl_display_connect(nullptr);
  if (!w.display) {
    std::fprintf(stderr, "wayland-witness: no Wayland display\n");
    return 1;
  }
  wl_registry_add_listener(wl_display_get_registry(w.display), &kRegistry, &w);
  // One round trip delivers the initial globals, so the check below sees everything the compositor
  // announced at connect time.
  wl_display_roundtrip(w.display);
  if (!w.compositor || !w.shm || !w.shell || !w.seat) {
    std::fprintf(stderr, "wayland-witness: the compositor lacks a global it needs\n");
    return 1;
  }
  xdg_wm_base_add_listener(w.shell, &kShell, &w);
  wl_seat_add_listener(w.seat, &kSeat, &w);
  w.surface = wl_compositor_create_surface(w.compositor);
  w.window = xdg_wm_base_get_xdg_surface(w.shell, w.surface);
  xdg_surface_add_listener(w.window, &kWindow, &w);
  w.toplevel = xdg_surface_get_toplevel(w.window);
  xdg_toplevel_add_listener(w.toplevel, &kToplevel, &w);
  xdg_toplevel_set_title(w.toplevel, "witness");
  xdg_toplevel_set_fullscreen(w.toplevel, nullptr);
  // The first commit carries no buffer, and it is what makes the compositor send the first
  // configure; drawing starts in window_configure.
  wl_surface_commit(w.surface);
  // Every callback runs inside dispatch, and the loop ends only when the connection fails or
  // closes.
  while (wl_display_dispatch(w.display) >= 0) {
  }
  return 0;
}
