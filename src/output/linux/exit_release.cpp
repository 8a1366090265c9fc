#include "output/linux/exit_release.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

namespace korvel {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void (*release_function)() = nullptr;
std::terminate_handler previous_terminate = nullptr;
struct sigaction previous_actions[NSIG];
int wake_fds[2] = {-1, -1};

void release_then_terminate() {
  release_function();
  if (previous_terminate) previous_terminate();
  std::abort();
}

// Only async-signal-safe work here: the watcher thread does the rest.
void on_signal(int signal) {
  const char byte = static_cast<char>(signal);
  [[maybe_unused]] const ssize_t n = ::write(wake_fds[1], &byte, 1);
}

void watch_signals() {
  for (;;) {
    char byte = 0;
    if (::read(wake_fds[0], &byte, 1) != 1) return;
    const int signal = byte;
    release_function();
    // Whatever was there before acts on the signal now (by default, the process ends).
    struct sigaction ours {};
    ::sigaction(signal, &previous_actions[signal], &ours);
    ::raise(signal);
    ::sigaction(signal, &ours, nullptr);
  }
}

}  // namespace

void release_at_exit(void (*release)()) {
  static std::once_flag once;
  std::call_once(once, [release] {
    release_function = release;
    std::atexit(release);
    previous_terminate = std::set_terminate(release_then_terminate);
    if (::pipe2(wake_fds, O_CLOEXEC) != 0) return;
    std::thread(watch_signals).detach();
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals) ::sigaction(signal, &action, &previous_actions[signal]);
  });
}

void release_now() {
  if (release_function) release_function();
}

}  // namespace korvel
