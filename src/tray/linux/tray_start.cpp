// The tray on Linux: not in this build yet. Start-up turns the tray off on Linux;
// should it be called, it waits like --no-tray.
#include "tray/tray_start.h"

#include <chrono>
#include <thread>

namespace korvel {

void run_tray(TrayStart) {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

}  // namespace korvel
