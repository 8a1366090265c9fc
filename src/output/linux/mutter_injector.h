#pragma once
// Desktop input on GNOME under Wayland through mutter's remote desktop session on
// the session bus, with a linked screen cast (one stream per monitor) so that
// absolute positions can be given. The connection and the sessions are kept for
// the receiver's life and made again when mutter ends them; meanwhile input is
// dropped. When the monitors change, new streams give the new layout (mutter can't
// end a single stream: earlier ones stay with the session until it ends). Every bus
// call is made on the connection's own thread, in order.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "base/linux/bus_thread.h"
#include "output/linux/injector.h"
#include "output/linux/monitor_layout.h"
#include "output/wheel_carry.h"

namespace korvel {

class MutterInjector final : public Injector {
 public:
  // Connects and starts the sessions; the reason in words when mutter doesn't offer them.
  static std::variant<std::unique_ptr<MutterInjector>, std::string> open();
  ~MutterInjector() override;

  std::optional<ScreenSize> screen() override;
  void point(double x, double y) override;
  void move(int32_t dx, int32_t dy) override;
  void strokes(std::span<const KeyStroke> strokes) override;
  void wheel(int32_t vertical, int32_t horizontal) override;
  void text(std::u32string characters) override;

  // Waits until every call posted so far has been sent (tests, benchmarks).
  void drain();

 private:
  struct Sessions;  // the bus thread's

  explicit MutterInjector(std::unique_ptr<dbus::BusThread> thread, std::unique_ptr<Sessions> sessions);
  // On the bus thread: whether the sessions are up, brought back first if mutter ended them.
  bool ready(sd_bus* bus);
  // Runs on the bus thread while the sessions are up.
  void post(std::function<void(sd_bus*, Sessions&)> work);
  static int closed(sd_bus_message*, void* self, sd_bus_error*);
  static int owner_changed(sd_bus_message* signal, void* self, sd_bus_error*);
  static int monitors_changed(sd_bus_message*, void* self, sd_bus_error*);
  // After mutter ended the session or changed its monitors: new streams and layout when the
  // monitors are new (one log line), else the session's end logged.
  void follow_monitors(sd_bus* bus);
  void tell_lost();

  std::unique_ptr<Sessions> sessions_;
  std::atomic<int32_t> width_{0};
  std::atomic<int32_t> height_{0};
  WheelCarry vertical_;
  WheelCarry horizontal_;
  std::unique_ptr<dbus::BusThread> thread_;  // last: it stops before the rest goes
};

}  // namespace korvel
