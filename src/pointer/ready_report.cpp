/*
 * Runs the body on a detached thread that holds the promise, then blocks on the future. A failed
 * thread start or a promise dropped unset both turn into false.
 */
#include "pointer/ready_report.h"

#include <system_error>
#include <thread>

namespace korvel {

bool start_reporting_thread(PointerThreadBody body, std::shared_ptr<PointerShared> shared) {
  std::promise<bool> ready;
  std::future<bool> reply = ready.get_future();
  try {
    std::thread(body, std::move(shared), std::move(ready)).detach();
  } catch (const std::system_error&) {
    return false;
  }
  try {
    return reply.get();
  } catch (const std::future_error&) {  // the thread ended without a report
    return false;
  }
}

}  // namespace korvel
