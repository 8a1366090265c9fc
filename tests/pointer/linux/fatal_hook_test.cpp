// The fatal-error hook closes the connection that hides the cursor (after which
// the X server shows the cursor again) before the usual failure report runs,
// whichever thread fails. It needs an X server: the test starts a private Xvfb.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <string>
#include <thread>

#include "pointer/linux/x11_connection.h"
#include "pointer/linux/x11_cursors.h"
#include "pointer/pointer_start.h"

#include <X11/Xlib.h>

extern char** environ;

namespace korvel {
namespace {

class FatalHookDeathTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Xvfb picks a free display and writes its number to the pipe.
    int answer[2];
    if (pipe(answer) != 0) return;
    std::string fd = std::to_string(answer[1]);
    char xvfb[] = "Xvfb", displayfd[] = "-displayfd", noreset[] = "-noreset", nolisten[] = "-nolisten", tcp[] = "tcp";
    char* argv[] = {xvfb, displayfd, fd.data(), noreset, nolisten, tcp, nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addclose(&quiet, answer[0]);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&server_, "Xvfb", &quiet, nullptr, argv, environ) != 0) server_ = 0;
    posix_spawn_file_actions_destroy(&quiet);
    close(answer[1]);
    std::string number;
    char c;
    while (server_ != 0 && read(answer[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(answer[0]);
    display_ = ":" + number;
    for (int i = 0; server_ != 0 && !number.empty() && i < 100; ++i) {
      if (Display* d = XOpenDisplay(display_.c_str())) {
        XCloseDisplay(d);
        ready_ = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  static void TearDownTestSuite() {
    if (server_ != 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
  }
  void SetUp() override {
    if (!ready_) GTEST_SKIP() << "needs Xvfb";
  }

  static inline std::string display_;
  static inline pid_t server_ = 0;
  static inline bool ready_ = false;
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
      testing::ExitedWithCode(3), "report: cursor connection closed");
}

}  // namespace
}  // namespace korvel
