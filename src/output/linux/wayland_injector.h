#pragma once
// What the Wayland back ends share: a worker thread that owns the connection, the
// desktop layout from the compositor's outputs, and letting go of what a remote holds
// when the process ends.
#include <memory>
#include <optional>

#include "base/linux/wayland_connection.h"
#include "output/linux/injector.h"
#include "output/linux/wayland_worker.h"

namespace korvel {

class WaylandInjector : public Injector {
 public:
  std::optional<ScreenSize> screen() override;
  // Wayland clients repeat a held key themselves.
  bool repeats_keys() const override { return true; }
  bool gone() const override { return worker_.gone(); }

  // Waits until everything posted so far has reached the compositor (tests, benchmarks).
  void drain() { worker_.drain(); }
  // Waits until the compositor has also handled it (benchmarks).
  void settle();
  // Lets go of every key and button held, from any thread (the release at exit).
  virtual void release_held() = 0;

 protected:
  explicit WaylandInjector(std::unique_ptr<WaylandConnection> connection) : worker_(std::move(connection)) {}
  // Runs the worker; what is held is let go at exit from then on.
  void start();
  // Stops the worker and lets go of what is held: first in a back end's destructor, while its objects live.
  void finish();
  // On the worker, after a motion is sent: where the pointer now is, for the big pointer
  // (a Wayland client can't read it). Absolute positions in layout pixels.
  void note_pointed(int32_t x, int32_t y);
  void note_moved(int32_t dx, int32_t dy);

  WaylandWorker worker_;
};

}  // namespace korvel
