#pragma once
// The thread that a Wayland injector's requests run on: one queue of jobs, drained
// between reads of the compositor's events, so that the engine never waits for the
// compositor. It notices the compositor going away (one log line) and keeps the
// desktop layout that the outputs describe.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/linux/wayland_connection.h"

namespace korvel {

class WaylandWorker {
 public:
  explicit WaylandWorker(std::unique_ptr<WaylandConnection> connection);
  ~WaylandWorker();

  WaylandConnection& connection() { return *connection_; }
  // Runs the thread; jobs posted before run on it in order.
  void start();
  // Ends the thread after the jobs posted so far.
  void stop();
  void post(std::function<void()> job);
  // Waits until everything posted so far has reached the compositor (tests, benchmarks).
  void drain();
  bool gone() const { return lost_; }
  // The whole desktop layout as last described, in logical pixels.
  std::optional<LayoutBox> layout() const;

 private:
  void run();
  void check(bool ok);
  void learn_layout();

  std::unique_ptr<WaylandConnection> connection_;
  std::atomic<bool> lost_{false};
  mutable std::mutex layout_mutex_;
  std::optional<LayoutBox> layout_;

  std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> jobs_;
  bool busy_ = false;
  bool stop_ = false;
  int wake_fd_ = -1;
  std::thread thread_;
};

}  // namespace korvel
