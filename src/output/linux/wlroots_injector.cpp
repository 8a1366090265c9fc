#include "output/linux/wlroots_injector.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cmath>

#include "base/log.h"
#include "virtual-keyboard-unstable-v1-client.h"
#include "wlr-virtual-pointer-unstable-v1-client.h"

namespace korvel {
namespace {

constexpr uint32_t kKeymapFormatXkb = 1;  // wl_keyboard's keymap format "xkb_v1"
// The notch size that wheels report in wl_pointer's axis events (as libinput does).
constexpr double kNotchValue = 15.0;

uint32_t now_ms() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

bool WlrootsInjector::offered(const WaylandConnection& connection) {
  return connection.offers(zwlr_virtual_pointer_manager_v1_interface.name) &&
         connection.offers(zwp_virtual_keyboard_manager_v1_interface.name);
}

std::variant<std::unique_ptr<WlrootsInjector>, std::string> WlrootsInjector::open(
    std::unique_ptr<WaylandConnection> connection) {
  if (!offered(*connection)) return std::string("the compositor offers no virtual pointer and keyboard");
  if (!connection->seat()) return std::string("the compositor has no seat");
  auto* pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
      connection->bind(&zwlr_virtual_pointer_manager_v1_interface, 1));
  auto* keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
      connection->bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
  zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointers, connection->seat());
  zwp_virtual_keyboard_v1* keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboards, connection->seat());
  // The devices outlive their factories.
  zwlr_virtual_pointer_manager_v1_destroy(pointers);
  zwp_virtual_keyboard_manager_v1_destroy(keyboards);
  std::unique_ptr<WlrootsInjector> injector(new WlrootsInjector(std::move(connection), pointer, keyboard));
  WaylandConnection& c = injector->worker_.connection();
  injector->upload(injector->keymap_.text());
  if (wl_display_roundtrip(c.display()) < 0) return "the compositor refused the virtual devices (" + c.failure() + ")";
  // The seat has a keyboard now (the virtual one), so its keymap can be watched.
  static const wl_keyboard_listener watch = {on_keymap, [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {},
                                             [](void*, wl_keyboard*, uint32_t, wl_surface*) {},
                                             [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {},
                                             [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
                                             [](void*, wl_keyboard*, int32_t, int32_t) {}};
  injector->seat_keyboard_ = wl_seat_get_keyboard(c.seat());
  wl_keyboard_add_listener(injector->seat_keyboard_, &watch, injector.get());
  if (wl_display_roundtrip(c.display()) < 0) return "the compositor refused to show its keymap (" + c.failure() + ")";
  injector->start();
  return injector;
}

WlrootsInjector::WlrootsInjector(std::unique_ptr<WaylandConnection> connection, zwlr_virtual_pointer_v1* pointer,
                                 zwp_virtual_keyboard_v1* keyboard)
    : WaylandInjector(std::move(connection)), pointer_(pointer), keyboard_(keyboard), xkb_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {}

WlrootsInjector::~WlrootsInjector() {
  finish();
  zwlr_virtual_pointer_v1_destroy(pointer_);
  zwp_virtual_keyboard_v1_destroy(keyboard_);
  if (seat_keyboard_) wl_keyboard_destroy(seat_keyboard_);
  worker_.connection().flush();
  xkb_context_unref(xkb_);
}

void WlrootsInjector::point(double x, double y) {
  worker_.post([this, x, y] {
    // In pixels of the whole layout where it is known, so that the far edge is its last pixel, as on X11.
    const auto box = worker_.layout();
    const uint32_t width = box ? static_cast<uint32_t>(box->width) : 65536;
    const uint32_t height = box ? static_cast<uint32_t>(box->height) : 65536;
    const auto px = static_cast<uint32_t>(std::lround(x * (width - 1)));
    const auto py = static_cast<uint32_t>(std::lround(y * (height - 1)));
    zwlr_virtual_pointer_v1_motion_absolute(pointer_, now_ms(), px, py, width, height);
    zwlr_virtual_pointer_v1_frame(pointer_);
    if (box) note_pointed(box->x + int32_t(px), box->y + int32_t(py));
  });
}

void WlrootsInjector::move(int32_t dx, int32_t dy) {
  worker_.post([this, dx, dy] {
    zwlr_virtual_pointer_v1_motion(pointer_, now_ms(), wl_fixed_from_int(dx), wl_fixed_from_int(dy));
    zwlr_virtual_pointer_v1_frame(pointer_);
    note_moved(dx, dy);
  });
}

void WlrootsInjector::send_key(uint32_t code, bool down) {
  zwp_virtual_keyboard_v1_key(keyboard_, now_ms(), code,
                              down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

void WlrootsInjector::send_modifiers(uint32_t mask) {
  // The compositor takes a virtual keyboard's modifier state from the keyboard, not from its keys.
  if (mask == modifiers_) return;
  modifiers_ = mask;
  zwp_virtual_keyboard_v1_modifiers(keyboard_, mask, 0, 0, 0);
}

uint32_t WlrootsInjector::held_mask() const {
  uint32_t mask = 0;
  for (uint16_t code : keys_) mask |= modifier_mask(code);
  return mask;
}

void WlrootsInjector::strokes(std::span<const KeyStroke> strokes) {
  worker_.post([this, list = std::vector<KeyStroke>(strokes.begin(), strokes.end())] {
    std::lock_guard lock(held_mutex_);
    if (std::any_of(list.begin(), list.end(), [](const KeyStroke& s) { return !is_mouse_button(s.code); })) {
      upload_if_replaced();
    }
    for (const KeyStroke& s : list) {
      if (is_mouse_button(s.code)) {
        zwlr_virtual_pointer_v1_button(pointer_, now_ms(), s.code,
                                       s.down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer_);
        if (s.down) buttons_.insert(s.code); else buttons_.erase(s.code);
        continue;
      }
      // As a keyboard reports it: the key, then the modifier state it leads to.
      if (s.down) keys_.insert(s.code); else keys_.erase(s.code);
      send_key(s.code, s.down);
      send_modifiers(held_mask());
    }
  });
}

void WlrootsInjector::wheel(int32_t vertical, int32_t horizontal) {
  const int64_t up = vertical_.notches(vertical);
  const int64_t right = horizontal_.notches(horizontal);
  if (up == 0 && right == 0) return;
  worker_.post([this, up, right] {
    const std::pair<uint32_t, int64_t> axes[] = {{WL_POINTER_AXIS_VERTICAL_SCROLL, -up},
                                                  {WL_POINTER_AXIS_HORIZONTAL_SCROLL, right}};
    zwlr_virtual_pointer_v1_axis_source(pointer_, WL_POINTER_AXIS_SOURCE_WHEEL);
    for (const auto& [axis, steps] : axes) {
      if (steps == 0) continue;
      zwlr_virtual_pointer_v1_axis_discrete(pointer_, now_ms(), axis, wl_fixed_from_double(kNotchValue * steps),
                                            static_cast<int32_t>(steps));
    }
    zwlr_virtual_pointer_v1_frame(pointer_);
  });
}

void WlrootsInjector::text(std::u32string characters) {
  worker_.post([this, characters = std::move(characters)] {
    std::lock_guard lock(held_mutex_);
    upload_if_replaced();
    // Only Shift where a character needs it: a modifier the remote holds must not change the text.
    for (const TypingStep& step : keymap_.plan(characters)) {
      if (!step.keymap.empty()) upload(step.keymap);
      for (const VirtualKey& key : step.taps) {
        send_modifiers(key.shift ? kShiftMask : 0);
        send_key(key.keycode - 8, true);
        send_key(key.keycode - 8, false);
      }
    }
    send_modifiers(held_mask());
  });
}

void WlrootsInjector::upload(const std::string& keymap) {
  const int fd = memfd_create("korvel-keymap", MFD_CLOEXEC);
  if (fd < 0) return;
  // With its terminating zero: the compositor reads it as a C string.
  const size_t size = keymap.size() + 1;
  if (write(fd, keymap.c_str(), size) == static_cast<ssize_t>(size)) {
    zwp_virtual_keyboard_v1_keymap(keyboard_, kKeymapFormatXkb, fd, static_cast<uint32_t>(size));
  }
  close(fd);
  replaced_ = false;
  uploaded_.clear();
  if (xkb_keymap* compiled = xkb_keymap_new_from_string(xkb_, keymap.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                        XKB_KEYMAP_COMPILE_NO_FLAGS)) {
    if (char* text = xkb_keymap_get_as_string(compiled, XKB_KEYMAP_FORMAT_TEXT_V1)) {
      uploaded_ = text;
      free(text);
    }
    xkb_keymap_unref(compiled);
  }
}

void WlrootsInjector::upload_if_replaced() {
  if (replaced_) upload(keymap_.text());
}

void WlrootsInjector::on_keymap(void* data, wl_keyboard*, uint32_t, int32_t fd, uint32_t size) {
  auto* self = static_cast<WlrootsInjector*>(data);
  void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (text == MAP_FAILED) return;
  // Without its terminating zero, if it has one.
  const std::string_view seat(static_cast<const char*>(text), strnlen(static_cast<const char*>(text), size));
  // Any keymap but the receiver's own (another keyboard's, or the settings') may be on the virtual keyboard now.
  self->replaced_ = seat != self->uploaded_;
  munmap(text, size);
}

void WlrootsInjector::release_held() {
  std::lock_guard lock(held_mutex_);
  if (keys_.empty() && buttons_.empty()) return;
  if (worker_.gone()) {  // the compositor let go of the devices with the connection
    keys_.clear();
    buttons_.clear();
    return;
  }
  for (uint16_t code : keys_) send_key(code, false);
  for (uint16_t code : buttons_) {
    zwlr_virtual_pointer_v1_button(pointer_, now_ms(), code, WL_POINTER_BUTTON_STATE_RELEASED);
  }
  zwlr_virtual_pointer_v1_frame(pointer_);
  keys_.clear();
  buttons_.clear();
  send_modifiers(0);
  worker_.connection().settle();
}

}  // namespace korvel
