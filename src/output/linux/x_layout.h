#pragma once
// The X server's keyboard layout as xkbcommon sees it: the keymap, read again
// when the server says it changed, and the active group and locks, asked each time.
#include <chrono>
#include <optional>

#include "output/desktop_system.h"
#include "output/linux/keymap_lookup.h"

struct _XDisplay;

namespace korvel {

// The root window's size: the whole desktop, all monitors; zero when unknown.
ScreenSize x_root_size(_XDisplay* display);

// The root's size as it grows and shrinks with the monitors, measured again when
// the last measure is half a second old.
class RootSize {
 public:
  ScreenSize get(_XDisplay* display);

 private:
  std::chrono::steady_clock::time_point measured_{};
  ScreenSize size_;
};

class XLayout {
 public:
  // Asks the server to report keymap changes on this connection; only the
  // thread that uses the connection may call `lookup`.
  explicit XLayout(_XDisplay* display);

  // The layout as it is now; null when the server has no XKB.
  const KeymapLookup* lookup();

 private:
  bool changed();

  _XDisplay* display_;
  XkbContextPtr context_;
  XkbKeymapPtr keymap_;
  int xkb_event_ = -1;
  int32_t device_ = -1;
  LayoutState state_;
  std::optional<KeymapLookup> lookup_;
};

}  // namespace korvel
