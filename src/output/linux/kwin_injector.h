#pragma once
// Desktop input on KDE Plasma through KWin's fake input. KWin offers it only to a
// program whose installed desktop entry asks for it (X-KDE-Wayland-Interfaces).
// Keys are input event codes that KWin reads through the session's keymap, so a
// key lands on its US position and text types only what the US layout has there.
// Requests run on a Wayland worker thread.
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <variant>

#include "base/linux/wayland_connection.h"
#include "output/linux/wayland_injector.h"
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
  KWinInjector(std::unique_ptr<WaylandConnection> connection, org_kde_kwin_fake_input* input);
  void send(uint16_t code, bool down);

  org_kde_kwin_fake_input* input_;
  WheelCarry vertical_;
  WheelCarry horizontal_;
  std::mutex held_mutex_;  // also taken by the release at exit
  std::set<uint16_t> held_;
};

}  // namespace korvel
