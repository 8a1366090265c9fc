// The fatal-error hook closes the connection that hides the cursor (after which
// the X server shows the cursor again) before the usual failure report runs,
// whichever thread fails. It needs an X server: the test starts a private Xvfb.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "base/linux/private_xvfb.h"
#include "pointer/linux/x11_connection.h"
#include "pointer/linux/x11_cursors.h"
#include "pointer/pointer_start.h"

#include <X11/Xlib.h>

namespace korvel {
namespace {

class FatalHookDeathTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new testing::PrivateXvfb; }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_->ready()) GTEST_SKIP() << "needs Xvfb";
    display_ = server_->display();
  }

  static inline testing::PrivateXvfb* server_ = nullptr;
  static inline std::string display_;
};

// Stands in for the failure report: says whether the cursor's connection was
// already closed when it ran.
int cursor_socket = -1;
[[noreturn]] void report() {
  char c;
  const bool closed = recv(cursor_socket, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  std::fputs(closed ? "report: cursor connection closed\n" : "report: cursor connection open\n", stderr);
  std::_Exit(3);
}

TEST_F(FatalHookDeathTest, ClosesTheCursorConnectionBeforeTheReport) {
  EXPECT_EXIT(
      {
        auto connection = X11Connection::open(display_);
        if (!connection) std::_Exit(1);
        cursor_socket = ConnectionNumber(connection->display());
        attach_cursor_connection(std::move(connection));
        std::set_terminate(report);
        install_fatal_hook();
        system_cursors().set_cursor_hidden(true);
        // A thread other than the pointer's fails.
        std::thread([] { throw 42; }).join();
      },
      ::testing::ExitedWithCode(3), "report: cursor connection closed");
}

}  // namespace
}  // namespace korvel
