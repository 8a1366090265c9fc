#include "output/linux/wayland_injector.h"

#include <atomic>

#include "output/linux/exit_release.h"
#include "pointer/sent_position.h"

namespace korvel {
namespace {

std::atomic<WaylandInjector*> live{nullptr};

void release_live() {
  if (WaylandInjector* injector = live.load()) injector->release_held();
}

}  // namespace

std::optional<ScreenSize> WaylandInjector::screen() {
  const auto box = worker_.layout();
  if (!box) return std::nullopt;
  return ScreenSize{box->width, box->height};
}

void WaylandInjector::note_pointed(int32_t x, int32_t y) { note_sent_position({x, y}); }

void WaylandInjector::note_moved(int32_t dx, int32_t dy) {
  if (const auto box = worker_.layout()) note_sent_motion(dx, dy, {box->x, box->y, box->width, box->height});
}

void WaylandInjector::settle() {
  worker_.drain();
  worker_.connection().settle();
}

void WaylandInjector::start() {
  live = this;
  release_at_exit(release_live);
  worker_.start();
}

void WaylandInjector::finish() {
  worker_.stop();
  // A new connection to a compositor that came back may be the live one already.
  WaylandInjector* self = this;
  live.compare_exchange_strong(self, nullptr);
  release_held();
}

}  // namespace korvel
