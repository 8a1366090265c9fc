#pragma once
// Desktop input on KDE Plasma through KWin's fake input. KWin offers it only to a
// program whose installed desktop entry asks for it (X-KDE-Wayland-Interfaces).
// Keys are input event codes that KWin reads through the session's keymap, so keys
// and text are looked up in that keymap, which KWin gives every client; text types
// what the layout has. Requests run on a Wayland worker thread.
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <variant>

#include "base/linux/wayland_connection.h"
#include "output/linux/keymap_lookup.h"
#include "output/linux/wayland_injector.h"
#include "output/linux/wayland_keymap.h"
#include "output/wheel_carry.h"

struct org_kde_kwin_fake_input;

namespace korvel {

class KWinInjector final : public WaylandInjector {
 public:
  static bool offered(const WaylandConnection& connection);
  // Asks for fake input on a connection that offers it; the reason in words when it can't.
  static std::variant<std::unique_ptr<KWinInjector>, std::string> open(std::unique_ptr<WaylandConnection> connection);
  ~KWinInjector() override;

  void point(double x, double y) override;
  void move(int32_t dx, int32_t dy) override;
  void strokes(std::span<const KeyStroke> strokes) override;
  void wheel(int32_t vertical, int32_t horizontal) override;
  void text(std::u32string characters) override;
  void release_held() override;

 private:
  KWinInjector(std::unique_ptr<WaylandConnection> connection, org_kde_kwin_fake_input* input,
               std::unique_ptr<WaylandKeymap> keymap);
  void send(uint16_t code, bool down);

  org_kde_kwin_fake_input* input_;
  std::unique_ptr<WaylandKeymap> keymap_;  // the worker's
  KeyRoutes routes_;
  WheelCarry vertical_;
  WheelCarry horizontal_;
  std::mutex held_mutex_;  // also taken by the release at exit
  std::set<uint16_t> held_;
};

}  // namespace korvel
