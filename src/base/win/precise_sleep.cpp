// A plain sleep on Windows lasts whole timer periods (15.6 ms by default), which would
// hold the tick near 64 a second; a high-resolution waitable timer wakes on time, and
// where there is none the timer resolution is raised (see sleep_timer.h).
#include "base/precise_sleep.h"

#include <windows.h>
#include <timeapi.h>

#include <algorithm>

#include "base/win/sleep_timer.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace korvel {
namespace {

constexpr UINT kResolutionMs = 1;

HANDLE make_high_resolution_timer() {
  return CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
}

}  // namespace

const TimerCalls& system_timer_calls() {
  static const TimerCalls calls{make_high_resolution_timer, timeBeginPeriod, timeEndPeriod};
  return calls;
}

SleepTimer::SleepTimer(const TimerCalls& calls) : calls_(calls), timer_(calls.make_high_resolution_timer()) {
  // Before Windows 10 2004 the resolution is the whole system's, and each raise
  // must be matched by a lowering with the same value.
  if (timer_ == nullptr) raised_resolution_ = calls_.begin_period(kResolutionMs) == TIMERR_NOERROR;
}

SleepTimer::~SleepTimer() {
  if (timer_ != nullptr) CloseHandle(timer_);
  if (raised_resolution_) calls_.end_period(kResolutionMs);
}

void SleepTimer::sleep_until(std::chrono::steady_clock::time_point when) {
  // The timer runs on the interrupt clock and may fire a little before the moment: wait again.
  for (;;) {
    const auto remaining = when - std::chrono::steady_clock::now();
    if (remaining <= std::chrono::steady_clock::duration::zero()) return;
    LARGE_INTEGER due;
    // Relative time in 100 ns units, written as a negative number.
    due.QuadPart = -std::max<LONGLONG>(1, std::chrono::duration_cast<std::chrono::nanoseconds>(remaining).count() / 100);
    if (timer_ != nullptr && SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE)) {
      WaitForSingleObject(timer_, INFINITE);
    } else {
      // Whole milliseconds, rounded up; should Sleep end early after all, the loop waits again.
      Sleep(static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(remaining).count()));
    }
  }
}

void sleep_until_precise(std::chrono::steady_clock::time_point when) {
  thread_local SleepTimer timer(system_timer_calls());
  timer.sleep_until(when);
}

}  // namespace korvel
