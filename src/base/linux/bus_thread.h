#pragma once
// A thread of its own that serves one sd-bus connection: it polls the bus's
// descriptor and an eventfd, dispatches what arrives, and runs work that other
// threads hand it. Every use of the connection happens there.
#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include "base/linux/dbus.h"

namespace korvel::dbus {

class BusThread {
 public:
  // Takes the connection and starts serving it.
  explicit BusThread(BusPtr bus);
  ~BusThread();
  BusThread(const BusThread&) = delete;
  BusThread& operator=(const BusThread&) = delete;

  // Queues work for the bus thread. False once the thread is stopping (the work
  // is dropped).
  bool post(std::function<void(sd_bus*)> work);

  // Runs work on the bus thread and hands back its result. If the thread stops
  // first, the future reports std::future_errc::broken_promise. Never wait on it
  // from the bus thread itself.
  template <class F>
  auto run(F work) -> std::future<std::invoke_result_t<F&, sd_bus*>> {
    using Result = std::invoke_result_t<F&, sd_bus*>;
    auto task = std::make_shared<std::packaged_task<Result(sd_bus*)>>(std::move(work));
    auto result = task->get_future();
    post([task](sd_bus* bus) { (*task)(bus); });
    return result;
  }

  bool on_bus_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

  // False once the connection is lost (the bus went away or hung up on us).
  // Queued work still runs; calls it makes fail at once.
  bool connected() const { return connected_.load(); }

  // Ends the thread and closes the connection; work still queued is dropped.
  // Call it from any thread but the bus thread; calling it again does nothing.
  void stop();

 private:
  void serve();
  void wake();

  BusPtr bus_;
  int wake_fd_ = -1;
  std::atomic<bool> connected_{true};
  std::mutex lock_;
  bool stopping_ = false;  // guarded by lock_
  std::deque<std::function<void(sd_bus*)>> queue_;  // guarded by lock_
  std::thread thread_;
};

}  // namespace korvel::dbus
