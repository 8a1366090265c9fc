// The restart after the driver has been installed: a fresh copy starts, this one ends.
#include <windows.h>

#include <string>

#include "base/process.h"
#include "pointer/pointer_start.h"
#include "tray/win/driver_actions.h"
#include "tray/win/own_path.h"

namespace korvel {

void restart() {
  release_single_instance();
  if (const auto exe = own_executable_path()) {
    std::wstring command_line = L"\"" + *exe + L"\"";  // no options are passed on
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (CreateProcessW(exe->c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
  }
  restore_cursors_for_good();
  ExitProcess(0);
}

}  // namespace korvel
