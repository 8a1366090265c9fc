#include "output/linux/exit_release.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <mutex>
#include <thread>

namespace korvel {
namespace {

// Signals that end the process from outside: the watcher releases, then the
// previous action runs as if nothing had been there.
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Signals of a failure inside: the failing thread waits, bounded, for the release
// and then lets the previous action (by default: end with a core) take place.
constexpr int kCrashSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
// The failing thread waits at most this long: the release might itself be stuck.
constexpr long kCrashWaitSteps = 100;
constexpr long kCrashWaitStepNs = 10'000'000;

// Filled in order; a slot once set stays, so any thread may read them at any time.
constexpr size_t kMaxReleases = 4;
std::atomic<void (*)()> release_functions[kMaxReleases];
std::mutex adding;
std::terminate_handler previous_terminate = nullptr;
struct sigaction previous_actions[NSIG];
int wake_fds[2] = {-1, -1};
std::atomic<bool> crashing{false};
std::atomic<bool> released_for_crash{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read from a signal handler");

bool is_crash_signal(int signal) {
  return std::find(std::begin(kCrashSignals), std::end(kCrashSignals), signal) != std::end(kCrashSignals);
}

void release_all() {
  for (const auto& f : release_functions) {
    if (auto* release = f.load()) release();
  }
}

void release_then_terminate() {
  release_all();
  if (previous_terminate) previous_terminate();
  std::abort();
}

// Only async-signal-safe work here: the watcher thread does the rest.
void on_end_signal(int signal) {
  const char byte = static_cast<char>(signal);
  [[maybe_unused]] const ssize_t n = ::write(wake_fds[1], &byte, 1);
}

void on_crash_signal(int signal) {
  if (!crashing.exchange(true)) {
    const char byte = static_cast<char>(signal);
    if (::write(wake_fds[1], &byte, 1) == 1) {
      const timespec step{0, kCrashWaitStepNs};
      for (long i = 0; i < kCrashWaitSteps && !released_for_crash.load(); ++i) ::nanosleep(&step, nullptr);
    }
  }
  // A fault comes back when the handler returns; a sent signal needs raising again.
  ::sigaction(signal, &previous_actions[signal], nullptr);
  ::raise(signal);
}

void watch_signals() {
  // A crash signal sent to the process must reach a thread that can wait for this
  // one; a fault of this thread's own still ends the process at once.
  sigset_t crash;
  sigemptyset(&crash);
  for (int signal : kCrashSignals) sigaddset(&crash, signal);
  ::pthread_sigmask(SIG_BLOCK, &crash, nullptr);
  for (;;) {
    char byte = 0;
    if (::read(wake_fds[0], &byte, 1) != 1) return;
    const int signal = byte;
    release_all();
    if (is_crash_signal(signal)) {
      released_for_crash = true;  // the failing thread ends the process
      continue;
    }
    // Whatever was there before acts on the signal now (by default, the process ends).
    struct sigaction ours {};
    ::sigaction(signal, &previous_actions[signal], &ours);
    ::raise(signal);
    ::sigaction(signal, &ours, nullptr);
  }
}

void install(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  ::sigaction(signal, &action, &previous_actions[signal]);
}

}  // namespace

void release_at_exit(void (*release)()) {
  {
    std::lock_guard guard(adding);
    auto free = std::find_if(std::begin(release_functions), std::end(release_functions), [release](const auto& f) {
      return f.load() == nullptr || f.load() == release;
    });
    if (free == std::end(release_functions) || free->load() == release) return;
    free->store(release);
    std::atexit(release);
  }
  static std::once_flag once;
  std::call_once(once, [] {
    previous_terminate = std::set_terminate(release_then_terminate);
    if (::pipe2(wake_fds, O_CLOEXEC) != 0) return;
    std::thread(watch_signals).detach();
    for (int signal : kEndSignals) install(signal, on_end_signal, SA_RESTART);
    // SA_ONSTACK: a stack overflow still reaches the handler where an alternate stack exists.
    for (int signal : kCrashSignals) install(signal, on_crash_signal, SA_RESTART | SA_ONSTACK);
  });
}

void release_now() { release_all(); }

}  // namespace korvel
