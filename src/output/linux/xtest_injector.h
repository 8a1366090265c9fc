#pragma once
// Desktop input on an X11 session through the XTEST extension. Every request
// goes through one queue that a thread of its own drains, so the engine never
// waits for the X server nor sleeps for the pauses that text typing needs.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

#include "output/linux/injector.h"
#include "output/linux/keymap_lookup.h"
#include "output/linux/x_keymap.h"
#include "output/linux/x_layout.h"
#include "output/wheel_carry.h"

struct _XDisplay;

namespace korvel {

class XTestInjector final : public Injector {
 public:
  // Connects to $DISPLAY; the reason in words when there is no usable X server.
  static std::variant<std::unique_ptr<XTestInjector>, std::string> open();
  ~XTestInjector() override;

  const std::string& display_name() const { return name_; }

  std::optional<ScreenSize> screen() override;
  void point(double x, double y) override;
  void move(int32_t dx, int32_t dy) override;
  void strokes(std::span<const KeyStroke> strokes) override;
  void wheel(int32_t vertical, int32_t horizontal) override;
  void text(std::u32string characters) override;

  // Waits until everything posted so far has reached the server (tests, benchmarks).
  void drain();

 private:
  XTestInjector(_XDisplay* display, std::string name, ScreenSize size);
  using Job = std::function<void(_XDisplay*)>;
  void post(Job job);
  void run();
  void type(_XDisplay* display, const std::u32string& characters);
  void type_batches(_XDisplay* display, const TextPlan& plan, const KeymapLookup& lookup);
  void tap_wheel(_XDisplay* display, int64_t notches, unsigned forward, unsigned back);

  _XDisplay* display_;
  std::string name_;
  std::atomic<int32_t> width_;
  std::atomic<int32_t> height_;
  RootSize root_size_;  // the worker's
  XLayout layout_;     // the worker's
  KeyRoutes routes_;   // the worker's
  WheelCarry vertical_;
  WheelCarry horizontal_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Job> jobs_;
  bool busy_ = false;
  bool stop_ = false;
  bool logged_drop_ = false;
  bool holds_changed_ = false;  // by the worker's current batch
  std::thread worker_;
};

}  // namespace korvel
