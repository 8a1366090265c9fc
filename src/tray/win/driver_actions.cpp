/*
 * Finds, launches and opens what the tray reaches outside the receiver. The driver installer is
 * looked for beside the executable, run elevated on a shell-apartment thread and followed by
 * restart() once it has run; a run that never starts reports installer_over() to the DriverWatch
 * instead. installed_copy() feeds installed_by_setup() with the executable's folder, the setup's
 * uninstall registry entry and whether an uninstall.exe lies beside it. Pages and the log are
 * opened through ShellExecuteW on a thread of their own.
 */
#include "tray/win/driver_actions.h"

#include <windows.h>
#include <shellapi.h>

#include <filesystem>

#include "base/log_setup.h"
#include "base/win/wide_text.h"
#include "tray/tray_model.h"
#include "tray/win/elevated.h"
#include "tray/win/own_path.h"
#include "tray/win/shell_thread.h"

namespace korvel {
namespace {

// The target is taken by value and moved into the job because the detached thread can outlive the
// caller's string.
void open(std::wstring target) {
  run_in_shell_apartment([target = std::move(target)] {
    ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  });
}

void install_then_restart(const std::wstring& path, DriverWatch& watch) {
  // run_elevated blocks until the installer ends; an empty result (declined prompt, missing file)
  // means nothing ran, so the watch hears the run is over and no restart follows.
  if (!run_elevated(path, nullptr, SW_SHOWNORMAL)) {
    watch.installer_over();
    return;
  }
  restart();  // whatever the installer's outcome: the new copy probes again
}

std::optional<std::filesystem::path> own_folder() {
  const auto exe = own_executable_path();
  if (!exe) return std::nullopt;
  std::filesystem::path folder = std::filesystem::path(*exe).parent_path();
  if (folder.empty()) return std::nullopt;
  return folder;
}

// Present when its metadata can be read.
bool file_present(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != 0;
}

// Two reads: the first asks only for the size in bytes, the second fills a buffer one wchar_t
// longer. A missing key, a non-string value or either call failing gives nothing.
std::optional<std::string> setup_install_location() {
  constexpr wchar_t key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Korvel";
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, key, L"InstallLocation", RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (RegGetValueW(HKEY_CURRENT_USER, key, L"InstallLocation", RRF_RT_REG_SZ, nullptr, text.data(), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Cuts at the first NUL so the terminator RegGetValueW writes, and the spare unit, don't stay in
  // the text.
  text.resize(wcsnlen(text.c_str(), text.size()));
  return utf8_from_wide(text);
}

}  // namespace

std::optional<std::wstring> find_driver_installer() {
  const auto folder = own_folder();
  if (!folder) return std::nullopt;
  std::wstring path = (*folder / driver_installer_name).wstring();
  if (!file_present(path)) return std::nullopt;
  return path;
}

bool installed_copy() {
  const auto folder = own_folder();
  if (!folder) return false;
  return installed_by_setup(utf8_from_wide(folder->wstring()), setup_install_location(),
                            file_present((*folder / L"uninstall.exe").wstring()));
}

void run_driver_installer(std::wstring path, DriverWatch& watch) {
  watch.installer_started();  // before the next timer tick can see the driver
  // The job holds the watch by reference, so the watch must live until the installer's thread is
  // done with it.
  if (!run_in_shell_apartment([path = std::move(path), &watch] { install_then_restart(path, watch); })) {
    watch.installer_over();  // no thread: nothing happens, as with a declined prompt
  }
}

void open_release_page() { open(L"" KORVEL_DRIVER_RELEASE_URL); }

void open_log() { open(wide_from_utf8(log_path())); }

void open_help() { open(L"" KORVEL_HELP_URL); }

}  // namespace korvel
