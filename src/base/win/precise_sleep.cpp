// A plain sleep on Windows lasts whole timer periods (15.6 ms by default), which would
// hold the tick near 64 a second; a high-resolution waitable timer wakes on time.
#include "base/precise_sleep.h"

#include <windows.h>

#include <algorithm>
#include <thread>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace korvel {
namespace {

class Timer {
 public:
  Timer()
      : handle_(CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS)) {}
  ~Timer() {
    if (handle_) CloseHandle(handle_);
  }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

void sleep_until_precise(std::chrono::steady_clock::time_point when) {
  thread_local Timer timer;  // older systems without high-resolution timers get none
  // The timer runs on the interrupt clock and may fire a little before the moment: wait again.
  for (;;) {
    const auto remaining = when - std::chrono::steady_clock::now();
    if (remaining <= std::chrono::steady_clock::duration::zero()) return;
    LARGE_INTEGER due;
    // Relative time in 100 ns units, written as a negative number.
    due.QuadPart = -std::max<LONGLONG>(1, std::chrono::duration_cast<std::chrono::nanoseconds>(remaining).count() / 100);
    if (!timer.get() || !SetWaitableTimer(timer.get(), &due, 0, nullptr, nullptr, FALSE)) {
      std::this_thread::sleep_until(when);
      return;
    }
    WaitForSingleObject(timer.get(), INFINITE);
  }
}

}  // namespace korvel
