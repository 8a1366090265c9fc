#pragma once
// A private dbus-daemon for one test: started on construction, stopped by its pid.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace korvel::testing {

class PrivateBus {
 public:
  PrivateBus() {
    int out[2];
    if (pipe(out) != 0) {
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 3);
      // Its complaints about fd limits in a container are noise here.
      if (const int quiet = open("/dev/null", O_WRONLY); quiet >= 0) {
        dup2(quiet, 2);
      }
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    char buffer[512];
    ssize_t got = 0;
    while (pid_ > 0 && address_.find('\n') == std::string::npos &&
           (got = read(out[0], buffer, sizeof buffer)) > 0) {
      address_.append(buffer, static_cast<size_t>(got));
    }
    close(out[0]);
    if (const auto end = address_.find('\n'); end != std::string::npos) {
      address_.resize(end);
    } else {
      address_.clear();
    }
  }
  ~PrivateBus() { stop(); }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // The bus's address, empty if the daemon did not start.
  const std::string& address() const { return address_; }

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace korvel::testing
