/*
 * Runs the serving loop for one sd-bus connection on a thread of its own. The constructor makes a
 * non-blocking eventfd and starts serve(). post() appends work under lock_ and writes the eventfd.
 * serve() takes queued items one at a time, then drains sd-bus and polls both descriptors. stop()
 * sets stopping_ under the lock, wakes and joins the thread, discards leftover work and closes the
 * connection; the destructor calls it before closing the eventfd that serve() reads.
 */
#include "base/linux/bus_thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdint>

namespace korvel::dbus {
namespace {

// CLOCK_MONOTONIC is the clock of sd_bus_get_timeout's absolute deadlines, so the two can be
// subtracted.
uint64_t monotonic_us() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

// Milliseconds until sd-bus's next deadline (an absolute monotonic time), -1 for none.
int poll_timeout_ms(sd_bus* bus) {
  uint64_t deadline = 0;
  if (sd_bus_get_timeout(bus, &deadline) < 0 || deadline == UINT64_MAX) {
    return -1;
  }
  const uint64_t now = monotonic_us();
  if (deadline <= now) {
    return 0;
  }
  // Rounds up so poll never returns just before the deadline and spins: a deadline 1500 µs away
  // gives 2 ms, not 1.
  const uint64_t ms = (deadline - now + 999) / 1000;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

BusThread::BusThread(BusPtr bus) : bus_(std::move(bus)) {
  // When eventfd fails, wake_fd_ stays -1 and serve() falls back to a 100 ms poll.
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this] { serve(); });
}

BusThread::~BusThread() {
  stop();
  if (wake_fd_ >= 0) {
    close(wake_fd_);
  }
}

bool BusThread::post(std::function<void(sd_bus*)> work) {
  {
    std::lock_guard guard(lock_);
    if (stopping_) {
      return false;
    }
    queue_.push_back(std::move(work));
  }
  wake();
  return true;
}

void BusThread::wake() {
  const uint64_t one = 1;
  // A full counter means a wake-up is already pending: nothing is lost.
  [[maybe_unused]] const auto written = write(wake_fd_, &one, sizeof one);
}

void BusThread::stop() {
  {
    std::lock_guard guard(lock_);
    if (stopping_ && !thread_.joinable()) {
      return;
    }
    stopping_ = true;
  }
  wake();
  if (thread_.joinable()) {
    thread_.join();
  }
  // Queued items are swapped out under the lock but destroyed outside it; destroying a run() task
  // breaks its promise, so waiters see broken_promise.
  std::deque<std::function<void(sd_bus*)>> dropped;
  {
    std::lock_guard guard(lock_);
    dropped.swap(queue_);
  }
  dropped.clear();
  // The connection is closed only after the join, when no thread can still be using it.
  bus_.reset();
}

void BusThread::serve() {
  sd_bus* bus = bus_.get();
  for (;;) {
    // One item at a time, so that stop() drops whatever has not begun.
    for (;;) {
      std::function<void(sd_bus*)> item;
      {
        std::lock_guard guard(lock_);
        if (stopping_) {
          return;
        }
        if (queue_.empty()) {
          break;
        }
        item = std::move(queue_.front());
        queue_.pop_front();
      }
      // Runs outside the lock, so the item may itself post() more work.
      item(bus);
    }

    pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {-1, 0, 0}};
    int timeout = -1;
    if (connected_.load()) {
      int r = 0;
      // sd_bus_process returns a positive value while it did something; the loop ends at 0 (idle)
      // or on a negative error.
      while ((r = sd_bus_process(bus, nullptr)) > 0) {
      }
      const int events = r < 0 ? r : sd_bus_get_events(bus);
      const int fd = r < 0 ? r : sd_bus_get_fd(bus);
      if (r < 0 || events < 0 || fd < 0) {
        // Once cleared it stays cleared: later rounds skip the bus and poll only the eventfd.
        connected_.store(false);
      } else {
        fds[1] = {fd, static_cast<short>(events), 0};
        timeout = poll_timeout_ms(bus);
      }
    }
    if (wake_fd_ < 0 && (timeout < 0 || timeout > 100)) {
      timeout = 100;  // without an eventfd, look at the queue ten times a second
    }
    const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
    poll(fds, count, timeout);
    if (fds[0].revents & POLLIN) {
      uint64_t counter = 0;
      // Reading resets the eventfd counter to zero, so the next poll blocks again.
      [[maybe_unused]] const auto got = read(wake_fd_, &counter, sizeof counter);
    }
  }
}

}  // namespace korvel::dbus
