#pragma once
// Desktop input through three uinput devices (absolute pointer, relative mouse,
// keyboard), made once at start; the kernel removes them when the process ends.
// Works on Wayland and on a console, where XTest can't.
#include <memory>
#include <variant>
#include <vector>

#include "output/linux/injector.h"
#include "output/linux/keymap_lookup.h"
#include "output/linux/session_view.h"
#include "output/linux/uinput_port.h"
#include "output/wheel_carry.h"

namespace korvel {

class UinputInjector final : public Injector {
 public:
  // Ports whose devices exist already; `session` tells the layout and the desktop's size.
  UinputInjector(std::unique_ptr<UinputPort> pointer, std::unique_ptr<UinputPort> mouse,
                 std::unique_ptr<UinputPort> keyboard, std::unique_ptr<SessionView> session);
  // Opens /dev/uinput three times and creates the devices, or the errno value.
  static std::variant<std::unique_ptr<UinputInjector>, int> open(std::unique_ptr<SessionView> session);

  std::optional<ScreenSize> screen() override { return session_->screen(); }
  void point(double x, double y) override;
  void move(int32_t dx, int32_t dy) override;
  void strokes(std::span<const KeyStroke> strokes) override;
  void wheel(int32_t vertical, int32_t horizontal) override;
  void text(std::u32string characters) override;

 private:
  void send(UinputPort& port, std::vector<input_event> events);

  std::unique_ptr<UinputPort> pointer_;
  std::unique_ptr<UinputPort> mouse_;
  std::unique_ptr<UinputPort> keyboard_;
  std::unique_ptr<SessionView> session_;
  KeyRoutes routes_;
  WheelCarry vertical_;
  WheelCarry horizontal_;
  bool logged_write_ = false;
};

}  // namespace korvel
