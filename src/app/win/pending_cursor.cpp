// Temporary: the cursor hiding is not built yet, so nothing is ever hidden; the
// restore paths still reload the system cursors. Replaced when it lands.
#include <windows.h>

#include <cstdlib>
#include <exception>

#include "app/components.h"

namespace korvel {
namespace {

std::terminate_handler previous_handler = nullptr;

BOOL WINAPI console_event(DWORD) {
  restore_cursors_for_good();
  return FALSE;  // the system's default handling ends the process
}

}  // namespace

void reload_system_cursors() { SystemParametersInfoW(SPI_SETCURSORS, 0, nullptr, 0); }

void restore_cursors_for_good() { SystemParametersInfoW(SPI_SETCURSORS, 0, nullptr, 0); }

void install_fatal_hook() {
  previous_handler = std::set_terminate([] {
    restore_cursors_for_good();
    if (previous_handler) previous_handler();
    std::abort();
  });
}

void install_console_handler() { SetConsoleCtrlHandler(console_event, TRUE); }

}  // namespace korvel
