// The fatal-error hook gives the cursors back and then lets the usual failure
// report run, whichever thread fails.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "pointer/pointer_start.h"
#include "pointer/win/system_cursors.h"

namespace korvel {
namespace {

TEST(FatalHookDeathTest, AnUncaughtExceptionOnAnotherThreadStillEndsWithTheReport) {
  EXPECT_DEATH(
      {
        install_fatal_hook();
        system_cursors().set_cursor_hidden(true);
        std::thread([] { throw 42; }).join();
      },
      "terminate called after throwing");
}

}  // namespace
}  // namespace korvel
