#include "output/linux/x_layout.h"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xkbcommon/xkbcommon-x11.h>

namespace korvel {

ScreenSize x_root_size(_XDisplay* display) {
  Window root = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(display, DefaultRootWindow(display), &root, &x, &y, &width, &height, &border, &depth)) return {};
  return {static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

ScreenSize RootSize::get(_XDisplay* display) {
  const auto now = std::chrono::steady_clock::now();
  if (now - measured_ > std::chrono::milliseconds(500)) {
    measured_ = now;
    size_ = x_root_size(display);
  }
  return size_;
}

XLayout::XLayout(_XDisplay* display) : display_(display), context_(new_xkb_context()) {
  int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (!context_ || !XkbQueryExtension(display, &opcode, &xkb_event_, &error, &major, &minor)) return;
  xcb_connection_t* connection = XGetXCBConnection(display);
  if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
    return;
  }
  device_ = xkb_x11_get_core_keyboard_device_id(connection);
  constexpr unsigned long kChanges = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
  XkbSelectEvents(display, XkbUseCoreKbd, kChanges, kChanges);
}

bool XLayout::changed() {
  // Nothing else reads this connection's events: they are only the keymap's news.
  bool changed = false;
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    changed = changed || event.type == xkb_event_ || event.type == MappingNotify;
  }
  return changed;
}

const KeymapLookup* XLayout::lookup() {
  if (device_ < 0) return nullptr;
  if (changed() || !keymap_) {
    lookup_.reset();
    keymap_.reset(xkb_x11_keymap_new_from_device(context_.get(), XGetXCBConnection(display_), device_,
                                                 XKB_KEYMAP_COMPILE_NO_FLAGS));
  }
  if (!keymap_) return nullptr;
  XkbStateRec now{};
  if (XkbGetState(display_, XkbUseCoreKbd, &now) != Success) return nullptr;
  const LayoutState state{now.group, now.locked_mods};
  if (!lookup_ || state != state_) lookup_.emplace(keymap_.get(), state);
  state_ = state;
  return &*lookup_;
}

}  // namespace korvel
