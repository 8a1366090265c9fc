/*
 * Keeps start-at-sign-in in one of two places: the package's startup task, or otherwise a "Korvel"
 * value under the per-user Run key holding the quoted executable path. Reading and setting both
 * choose by is_packaged(), so the two never mix.
 */
#include "tray/win/sign_in.h"

#include <windows.h>

#include <string>

#include "base/log_setup.h"
#include "tray/win/own_path.h"
#include "tray/win/startup_task.h"

namespace korvel {
namespace {

constexpr wchar_t run_key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t run_value[] = L"Korvel";

}  // namespace

bool is_start_at_sign_in() {
  if (is_packaged()) {
    const auto state = startup_task_state();
    // A task disabled by the user or by policy, or one that can't be read, counts as off.
    return state == StartupTaskState::Enabled || state == StartupTaskState::EnabledByPolicy;
  }
  // Only the value's presence as a plain string counts, not where it points.
  DWORD size = 0;
  return RegGetValueW(HKEY_CURRENT_USER, run_key, run_value, RRF_RT_REG_SZ, nullptr, nullptr, &size) == ERROR_SUCCESS;
}

void set_start_at_sign_in(bool on) {
  if (is_packaged()) {
    if (on) {
      enable_startup_task();
    } else {
      disable_startup_task();
    }
    return;
  }
  if (!on) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, run_key, run_value);
    return;
  }
  const auto path = own_executable_path();
  if (!path) return;
  // Quoted so a path containing spaces runs as one program.
  const std::wstring data = L"\"" + *path + L"\"";
  const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));  // with the NUL
  RegSetKeyValueW(HKEY_CURRENT_USER, run_key, run_value, REG_SZ, data.c_str(), bytes);
}

}  // namespace korvel
