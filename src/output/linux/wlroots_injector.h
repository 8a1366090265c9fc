#pragma once
// Desktop input on wlroots compositors (sway, Hyprland …) through their virtual
// pointer and virtual keyboard. The keyboard brings the receiver's own keymap, so
// keys type what they type on a US keyboard and any character can be typed,
// whatever layout the session uses. Requests run on a Wayland worker thread.
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <variant>

#include "base/linux/wayland_connection.h"
#include "output/linux/virtual_keymap.h"
#include "output/linux/wayland_injector.h"
#include "output/wheel_carry.h"

struct zwlr_virtual_pointer_v1;
struct zwp_virtual_keyboard_v1;
struct wl_keyboard;
struct xkb_context;

namespace korvel {

class WlrootsInjector final : public WaylandInjector {
 public:
  // Whether the compositor offers both virtual devices.
  static bool offered(const WaylandConnection& connection);
  // Makes the two devices on a connection that offers them; the reason in words when it can't.
  static std::variant<std::unique_ptr<WlrootsInjector>, std::string> open(std::unique_ptr<WaylandConnection> connection);
  ~WlrootsInjector() override;

  void point(double x, double y) override;
  void move(int32_t dx, int32_t dy) override;
  void strokes(std::span<const KeyStroke> strokes) override;
  void wheel(int32_t vertical, int32_t horizontal) override;
  void text(std::u32string characters) override;
  void release_held() override;

 private:
  WlrootsInjector(std::unique_ptr<WaylandConnection> connection, zwlr_virtual_pointer_v1* pointer,
                  zwp_virtual_keyboard_v1* keyboard);
  void upload(const std::string& keymap);
  void upload_if_replaced();
  static void on_keymap(void* data, wl_keyboard* keyboard, uint32_t format, int32_t fd, uint32_t size);
  void send_key(uint32_t code, bool down);
  void send_modifiers(uint32_t mask);
  uint32_t held_mask() const;

  zwlr_virtual_pointer_v1* pointer_;
  zwp_virtual_keyboard_v1* keyboard_;
  VirtualKeymap keymap_;  // the worker's
  // The compositor may put another keymap on the virtual keyboard (sway does when its
  // input settings change): the seat's keymap is watched, and the receiver's own
  // uploaded again before the next key when the seat's is not it.
  wl_keyboard* seat_keyboard_ = nullptr;
  xkb_context* xkb_;
  std::string uploaded_;  // as xkbcommon writes it back, which is how the compositor passes it on
  bool replaced_ = false;
  WheelCarry vertical_;
  WheelCarry horizontal_;

  std::mutex held_mutex_;  // the held sets, also read by the release at exit
  std::set<uint16_t> keys_;
  std::set<uint16_t> buttons_;
  uint32_t modifiers_ = 0;  // as last sent
};

}  // namespace korvel
