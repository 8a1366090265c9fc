#include "tray/win/driver_actions.h"

#include <windows.h>
#include <shellapi.h>

#include <filesystem>

#include "base/log_setup.h"
#include "base/win/wide_text.h"
#include "tray/win/own_path.h"
#include "tray/win/shell_thread.h"

namespace korvel {
namespace {

void open(std::wstring target) {
  run_in_shell_apartment([target = std::move(target)] {
    ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  });
}

void install_then_restart(const std::wstring& path, DriverWatch& watch) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"runas";  // elevated, through the consent prompt
  info.lpFile = path.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info) || info.hProcess == nullptr) {
    watch.installer_over();
    return;
  }
  WaitForSingleObject(info.hProcess, INFINITE);
  CloseHandle(info.hProcess);
  restart();  // whatever the installer's outcome: the new copy probes again
}

}  // namespace

std::optional<std::wstring> find_driver_installer() {
  const auto exe = own_executable_path();
  if (!exe) return std::nullopt;
  const std::filesystem::path folder = std::filesystem::path(*exe).parent_path();
  if (folder.empty()) return std::nullopt;
  std::wstring path = (folder / driver_installer_name).wstring();
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return path;
}

void run_driver_installer(std::wstring path, DriverWatch& watch) {
  watch.installer_started();  // before the next timer tick can see the driver
  if (!run_in_shell_apartment([path = std::move(path), &watch] { install_then_restart(path, watch); })) {
    watch.installer_over();  // no thread: nothing happens, as with a declined prompt
  }
}

void open_release_page() { open(L"" KORVEL_DRIVER_RELEASE_URL); }

void open_log() { open(wide_from_utf8(log_path())); }

void open_help() { open(L"" KORVEL_HELP_URL); }

}  // namespace korvel
