#pragma once
// The session's keyboard layout as the compositor hands it to every client: the
// keymap of the seat's keyboard (wl_keyboard.keymap), with the group and locks when
// the compositor tells them. Its events arrive on whichever thread dispatches the
// connection; only that thread may call `lookup`.
#include <optional>

#include "output/linux/keymap_lookup.h"

struct wl_keyboard;

namespace korvel {

class WaylandConnection;

class WaylandKeymap {
 public:
  // Asks the connection's seat for its keyboard, when it has one; the keymap comes
  // with the connection's next events.
  explicit WaylandKeymap(WaylandConnection& connection);
  ~WaylandKeymap();
  WaylandKeymap(const WaylandKeymap&) = delete;
  WaylandKeymap& operator=(const WaylandKeymap&) = delete;

  // The layout as last told; null before the compositor has sent a keymap.
  const KeymapLookup* lookup() const { return lookup_ ? &*lookup_ : nullptr; }

 private:
  static void on_keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size);
  static void on_modifiers(void* data, wl_keyboard*, uint32_t serial, uint32_t depressed, uint32_t latched,
                           uint32_t locked, uint32_t group);
  void rebuild();

  wl_keyboard* keyboard_ = nullptr;
  XkbContextPtr context_;
  XkbKeymapPtr keymap_;
  LayoutState state_;
  std::optional<KeymapLookup> lookup_;
};

}  // namespace korvel
