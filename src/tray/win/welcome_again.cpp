/*
 * Asks an already running tray, found by its window class, to show its welcome notice again.
 */
#include "tray/tray_start.h"
#include "tray/win/tray_window.h"

namespace korvel {

void ask_running_tray_to_welcome() {
  HWND window = FindWindowW(tray_window_class, nullptr);
  if (window != nullptr) PostMessageW(window, RegisterWindowMessageW(welcome_again_message), 0, 0);
}

}  // namespace korvel
