#include "tray/win/shell_thread.h"

#include <windows.h>
#include <objbase.h>

#include <system_error>
#include <thread>
#include <utility>

namespace korvel {

bool run_in_shell_apartment(std::function<void()> job) {
  try {
    std::thread([job = std::move(job)] {
      // Should joining fail, the call is still made, as it would have been before.
      const HRESULT joined = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
      job();
      if (SUCCEEDED(joined)) CoUninitialize();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace korvel
