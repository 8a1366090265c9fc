#pragma once
// A private Xvfb for one test suite: started on construction on a display that it
// picks itself, stopped by its pid.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

extern char** environ;

namespace korvel::testing {

class PrivateXvfb {
 public:
  PrivateXvfb() {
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
    if (posix_spawnp(&pid_, "Xvfb", &quiet, nullptr, argv, environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&quiet);
    close(answer[1]);
    std::string number;
    char c;
    while (pid_ != 0 && read(answer[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(answer[0]);
    display_ = ":" + number;
    for (int i = 0; pid_ != 0 && !number.empty() && i < 100; ++i) {
      if (Display* d = XOpenDisplay(display_.c_str())) {
        XCloseDisplay(d);
        ready_ = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~PrivateXvfb() {
    if (pid_ != 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  PrivateXvfb(const PrivateXvfb&) = delete;
  PrivateXvfb& operator=(const PrivateXvfb&) = delete;

  // Whether the server answers; its display name (":N").
  bool ready() const { return ready_; }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
  bool ready_ = false;
};

}  // namespace korvel::testing
