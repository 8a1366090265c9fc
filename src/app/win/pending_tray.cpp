// Temporary: the tray is not built yet; the main thread waits as with --no-tray.
#include <chrono>
#include <thread>

#include "app/components.h"

namespace korvel {

void run_tray(TrayStart) {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

}  // namespace korvel
