#include "output/linux/xtest_injector.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <linux/input-event-codes.h>

#include <chrono>
#include <cstdlib>
#include <cmath>
#include <set>
#include <vector>

#include "base/log.h"
#include "output/linux/exit_release.h"
#include "output/linux/x_keymap.h"
#include "output/text_walk.h"

namespace korvel {
namespace {

using namespace std::chrono_literals;

// Clients read a changed keymap late: without this pause between binding,
// tapping and giving back a spare keycode they see no keysym at all.
constexpr auto kMappingPause = 20ms;

// What must be undone if the process ends while it is in effect: keys and
// buttons held down, spare keycodes bound for a character.
struct HeldState {
  std::mutex mutex;
  std::string display;
  std::set<unsigned> keycodes;
  std::set<unsigned> buttons;
  std::set<unsigned> bound;
  // The worker holds `working` while it runs a batch, up to the round trip that
  // ends it; once `halted` is set it runs nothing more, so a key-down it had
  // buffered can't reach the server after the release.
  std::timed_mutex working;
  std::atomic<bool> halted{false};
  std::atomic<std::thread::id> worker{};
};

HeldState& held() {
  static HeldState* state = new HeldState;  // outlives every exit path
  return *state;
}

// Stops the worker between two batches; bounded, since the process may be ending
// because the worker itself failed or is stuck.
void halt_worker() {
  HeldState& state = held();
  state.halted = true;
  if (state.worker.load() == std::this_thread::get_id()) return;
  if (state.working.try_lock_for(200ms)) state.working.unlock();
}

// Lets go of everything on a connection of its own, from whichever thread ends the process.
void restore_held() {
  halt_worker();
  HeldState& state = held();
  // The worker holds the lock only for a few requests; a stop from inside it must not wait forever.
  std::unique_lock lock(state.mutex, std::defer_lock);
  for (int tries = 0; !lock.try_lock(); ++tries) {
    if (tries == 100) return;
    std::this_thread::sleep_for(2ms);
  }
  if (state.keycodes.empty() && state.buttons.empty() && state.bound.empty()) return;
  Display* display = XOpenDisplay(state.display.c_str());
  if (!display) return;
  for (unsigned kc : state.keycodes) XTestFakeKeyEvent(display, kc, False, CurrentTime);
  for (unsigned b : state.buttons) XTestFakeButtonEvent(display, b, False, CurrentTime);
  for (unsigned kc : state.bound) {
    KeySym none = NoSymbol;
    XChangeKeyboardMapping(display, static_cast<int>(kc), 1, &none, 1);
  }
  XSync(display, False);
  XCloseDisplay(display);
  state.keycodes.clear();
  state.buttons.clear();
  state.bound.clear();
}

int on_x_error(Display* display, XErrorEvent* event) {
  static std::atomic<bool> logged{false};
  if (!logged.exchange(true)) {
    char text[128] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    log_line("Desktop input: the X server refused a request (" + std::string(text) + ", request " +
             std::to_string(event->request_code) + "." + std::to_string(event->minor_code) +
             "). Going on; later refusals are not logged.");
  }
  return 0;
}

// Xlib's default ends the process; returning leaves the connection marked dead instead.
int on_x_io_error(Display*) { return 0; }

std::atomic<bool> server_gone{false};

void on_x_io_exit(Display*, void*) {
  if (!server_gone.exchange(true)) {
    log_line("Desktop input: the X server went away. No input until Korvel is started again.");
  }
}

// X keycodes are input event codes + 8.
unsigned x_keycode(uint16_t code) { return code + 8u; }

unsigned x_button(uint16_t code) { return code == BTN_RIGHT ? 3 : 1; }

}  // namespace

std::variant<std::unique_ptr<XTestInjector>, std::string> XTestInjector::open() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return std::string("DISPLAY is not set");
  // The worker, the release at exit and other modules each use a connection of their
  // own; start-up has called XInitThreads before any thread began.
  XSetErrorHandler(on_x_error);
  XSetIOErrorHandler(on_x_io_error);
  Display* display = XOpenDisplay(name);
  if (!display) return "can't open the X display " + std::string(name);
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    XCloseDisplay(display);
    return "the X server " + std::string(name) + " has no XTEST extension";
  }
  XSetIOErrorExitHandler(display, on_x_io_exit, nullptr);
  // Injected input must not wait behind a grab of another client.
  XTestGrabControl(display, True);
  {
    std::lock_guard lock(held().mutex);
    held().display = name;
  }
  release_at_exit(restore_held);
  const ScreenSize size = x_root_size(display);
  return std::unique_ptr<XTestInjector>(new XTestInjector(display, name, size));
}

XTestInjector::XTestInjector(_XDisplay* display, std::string name, ScreenSize size)
    : display_(display), name_(std::move(name)), width_(size.width), height_(size.height), layout_(display) {
  held().halted = false;
  worker_ = std::thread([this] { run(); });
}

XTestInjector::~XTestInjector() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  worker_.join();
  restore_held();
  if (!server_gone) XCloseDisplay(display_);
}

void XTestInjector::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void XTestInjector::drain() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void XTestInjector::run() {
  HeldState& state = held();
  state.worker = std::this_thread::get_id();
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    if (jobs_.empty() && stop_) return;
    std::deque<Job> batch;
    batch.swap(jobs_);
    busy_ = true;
    lock.unlock();
    {
      std::lock_guard working(state.working);
      holds_changed_ = false;
      for (Job& job : batch) {
        if (server_gone || state.halted) break;
        job(display_);
      }
      // A batch that pressed or let go of something waits until the server has it, so
      // that a release on another connection can only come after it.
      if (!server_gone && !state.halted) holds_changed_ ? XSync(display_, False) : XFlush(display_);
    }
    lock.lock();
    busy_ = false;
    if (jobs_.empty()) idle_.notify_all();
  }
}

std::optional<ScreenSize> XTestInjector::screen() {
  return ScreenSize{width_.load(), height_.load()};
}

void XTestInjector::point(double x, double y) {
  post([this, x, y](Display* display) {
    if (const ScreenSize size = root_size_.get(display); size.width > 0 && size.height > 0) {
      width_ = size.width;
      height_ = size.height;
    }
    const int px = static_cast<int>(std::lround(x * (width_ - 1)));
    const int py = static_cast<int>(std::lround(y * (height_ - 1)));
    XTestFakeMotionEvent(display, -1, px, py, CurrentTime);
  });
}

void XTestInjector::move(int32_t dx, int32_t dy) {
  post([dx, dy](Display* display) { XTestFakeRelativeMotionEvent(display, dx, dy, CurrentTime); });
}

void XTestInjector::strokes(std::span<const KeyStroke> strokes) {
  post([this, list = std::vector<KeyStroke>(strokes.begin(), strokes.end())](Display* display) {
    holds_changed_ = true;
    HeldState& state = held();
    const KeymapLookup* lookup = layout_.lookup();
    for (const KeyStroke& stroke : list) {
      // Keys go where the active layout has their character.
      const KeyStroke s = lookup ? routes_.route(*lookup, stroke) : stroke;
      std::lock_guard lock(state.mutex);
      if (is_mouse_button(s.code)) {
        const unsigned button = x_button(s.code);
        XTestFakeButtonEvent(display, button, s.down ? True : False, CurrentTime);
        if (s.down) state.buttons.insert(button); else state.buttons.erase(button);
      } else if (x_keycode(s.code) <= 255) {
        const unsigned keycode = x_keycode(s.code);
        XTestFakeKeyEvent(display, keycode, s.down ? True : False, CurrentTime);
        if (s.down) state.keycodes.insert(keycode); else state.keycodes.erase(keycode);
      }
    }
  });
}

void XTestInjector::tap_wheel(_XDisplay* display, int64_t notches, unsigned forward, unsigned back) {
  const unsigned button = notches > 0 ? forward : back;
  for (int64_t i = 0; i < std::llabs(notches); ++i) {
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
  }
}

void XTestInjector::wheel(int32_t vertical, int32_t horizontal) {
  // The carried remainders belong to the engine's side; only whole notches travel.
  const int64_t up = vertical_.notches(vertical);
  const int64_t right = horizontal_.notches(horizontal);
  if (up == 0 && right == 0) return;
  post([this, up, right](Display* display) {
    tap_wheel(display, up, 4, 5);
    tap_wheel(display, right, 7, 6);
  });
}

void XTestInjector::text(std::u32string characters) {
  post([this, characters = std::move(characters)](Display* display) { type(display, characters); });
}

void XTestInjector::type(_XDisplay* display, const std::u32string& characters) {
  const KeymapLookup* lookup = layout_.lookup();
  if (server_gone || !lookup) return;
  const TextPlan plan = plan_text(characters, *lookup);
  if (!plan.dropped.empty() && !logged_drop_) {
    logged_drop_ = true;
    log_line("Desktop input: the keymap has no free keycode, so " + code_point_name(plan.dropped.front()) +
             " and other characters missing from it can't be typed.");
  }
  HeldState& state = held();
  // A Shift that the remote holds through `key` would turn every letter into a capital:
  // it is let go while the text is typed and pressed again afterwards.
  std::vector<unsigned> lifted;
  {
    std::lock_guard lock(state.mutex);
    for (unsigned keycode : {KEY_LEFTSHIFT + 8u, KEY_RIGHTSHIFT + 8u}) {
      if (state.keycodes.count(keycode) == 0) continue;
      XTestFakeKeyEvent(display, keycode, False, CurrentTime);
      lifted.push_back(keycode);
    }
  }
  holds_changed_ = true;  // keys tapped, and a lifted Shift pressed again
  type_batches(display, plan, *lookup);
  std::lock_guard lock(state.mutex);
  for (unsigned keycode : lifted) {
    if (state.keycodes.count(keycode) != 0) XTestFakeKeyEvent(display, keycode, True, CurrentTime);
  }
}

void XTestInjector::type_batches(_XDisplay* display, const TextPlan& plan, const KeymapLookup& lookup) {
  HeldState& state = held();
  const auto shift = lookup.shift_code();
  const auto altgr = lookup.level3_code();
  auto press = [display](uint16_t code, bool down) {
    XTestFakeKeyEvent(display, x_keycode(code), down ? True : False, CurrentTime);
  };
  for (const TextBatch& batch : plan.batches) {
    if (server_gone || state.halted) return;
    if (!batch.bind.empty()) {
      std::lock_guard lock(state.mutex);
      for (const auto& [code, symbol] : batch.bind) {
        KeySym both[2] = {symbol, symbol};
        XChangeKeyboardMapping(display, static_cast<int>(x_keycode(code)), 2, both, 1);
        state.bound.insert(x_keycode(code));
      }
      XSync(display, False);
    }
    if (!batch.bind.empty()) std::this_thread::sleep_for(kMappingPause);
    for (const LayoutTap& tap : batch.taps) {
      if (tap.shift && shift) press(*shift, true);
      if (tap.level3 && altgr) press(*altgr, true);
      press(tap.code, true);
      press(tap.code, false);
      if (tap.level3 && altgr) press(*altgr, false);
      if (tap.shift && shift) press(*shift, false);
    }
    XSync(display, False);
    if (batch.bind.empty()) continue;
    std::this_thread::sleep_for(kMappingPause);
    std::lock_guard lock(state.mutex);
    for (const auto& [code, symbol] : batch.bind) {
      KeySym none = NoSymbol;
      XChangeKeyboardMapping(display, static_cast<int>(x_keycode(code)), 1, &none, 1);
      state.bound.erase(x_keycode(code));
    }
    XSync(display, False);
  }
}

}  // namespace korvel
