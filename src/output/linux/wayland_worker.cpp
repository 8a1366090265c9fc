#include "output/linux/wayland_worker.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "base/log.h"

namespace korvel {

WaylandWorker::WaylandWorker(std::unique_ptr<WaylandConnection> connection)
    : connection_(std::move(connection)), wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  learn_layout();
}

WaylandWorker::~WaylandWorker() {
  stop();
  close(wake_fd_);
}

void WaylandWorker::start() { thread_ = std::thread([this] { run(); }); }

void WaylandWorker::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  const uint64_t one = 1;
  (void)!write(wake_fd_, &one, sizeof one);
  thread_.join();
}

void WaylandWorker::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  const uint64_t one = 1;
  (void)!write(wake_fd_, &one, sizeof one);
}

void WaylandWorker::drain() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

std::optional<LayoutBox> WaylandWorker::layout() const {
  std::lock_guard lock(layout_mutex_);
  return layout_;
}

void WaylandWorker::learn_layout() {
  const auto box = connection_->layout();
  std::lock_guard lock(layout_mutex_);
  if (box) layout_ = box;
}

void WaylandWorker::run() {
  for (;;) {
    // Once the compositor is gone its socket stays readable: only the queue is watched then.
    pollfd fds[2] = {{lost_ ? -1 : connection_->fd(), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    poll(fds, 2, -1);
    uint64_t count = 0;
    (void)!read(wake_fd_, &count, sizeof count);
    if (!lost_) {
      check(connection_->dispatch());
      learn_layout();
    }
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(mutex_);
      if (stop_ && jobs_.empty()) return;
      batch.swap(jobs_);
      busy_ = true;
    }
    for (auto& job : batch) {
      if (!lost_) job();
    }
    if (!lost_) check(connection_->flush());
    std::lock_guard lock(mutex_);
    busy_ = false;
    if (jobs_.empty()) idle_.notify_all();
  }
}

void WaylandWorker::check(bool ok) {
  if (ok || lost_.exchange(true)) return;
  log_line("Desktop input: lost the Wayland compositor (" + connection_->failure() +
           "). Printing what would happen instead until it is back.");
}

}  // namespace korvel
