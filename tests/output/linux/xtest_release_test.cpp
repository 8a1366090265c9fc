// The release at the end of the process against a real X server: nothing that the
// XTest worker still had queued may press a key after it.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <stdlib.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "base/linux/private_xvfb.h"
#include "output/linux/exit_release.h"
#include "output/linux/xtest_injector.h"

#include <X11/Xlib.h>

namespace korvel {
namespace {

bool key_down(const std::string& display_name, unsigned keycode) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return true;
  char keys[32] = {};
  XQueryKeymap(display, keys);
  XCloseDisplay(display);
  return (keys[keycode / 8] & (1 << (keycode % 8))) != 0;
}

// The release comes right after the key-down was handed to the worker, as when a
// signal arrives while a frame is being served: the key must end up up. Exits
// with 0 when it does; run in a child, since the release at exit installs
// process-wide handlers.
[[noreturn]] void hold_shift_then_release(const std::string& name) {
  XInitThreads();
  ::setenv("DISPLAY", name.c_str(), 1);
  auto opened = XTestInjector::open();
  if (!std::holds_alternative<std::unique_ptr<XTestInjector>>(opened)) std::_Exit(2);
  auto& injector = *std::get<std::unique_ptr<XTestInjector>>(opened);
  const KeyStroke down[] = {{KEY_LEFTSHIFT, true}};
  for (int round = 0; round < 20; ++round) {
    injector.strokes(down);
    release_now();
    injector.drain();
    if (key_down(name, KEY_LEFTSHIFT + 8)) std::_Exit(1);
  }
  std::_Exit(0);
}

TEST(XTestReleaseDeathTest, AKeyQueuedBeforeTheReleaseIsNotLeftDown) {
  testing::PrivateXvfb server;
  if (!server.ready()) GTEST_SKIP() << "needs Xvfb";
  EXPECT_EXIT(hold_shift_then_release(server.display()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace korvel
