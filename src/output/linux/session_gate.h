#pragma once
// Holds a back end's input back while the receiver's login session is not the
// one in front: uinput devices belong to the seat, so another user's session that
// becomes active would receive them. Going inactive lets go of every key and
// button held; calls meanwhile are dropped.
#include <memory>
#include <mutex>
#include <vector>

#include "output/linux/injector.h"

namespace korvel {

class SessionGate final : public Injector {
 public:
  explicit SessionGate(std::unique_ptr<Injector> inner);

  // From any thread; one log line at each change.
  void set_active(bool active);

  std::optional<ScreenSize> screen() override;
  void point(double x, double y) override;
  void move(int32_t dx, int32_t dy) override;
  void strokes(std::span<const KeyStroke> strokes) override;
  void wheel(int32_t vertical, int32_t horizontal) override;
  void text(std::u32string characters) override;

 private:
  std::mutex mutex_;
  std::unique_ptr<Injector> inner_;
  bool active_ = true;
  std::vector<uint16_t> held_;  // keys and buttons down, oldest first
};

}  // namespace korvel
