#include "tray/win/firewall_actions.h"

#include <shellapi.h>

#include <memory>
#include <string>

#include "base/log.h"
#include "tray/firewall.h"
#include "tray/win/own_path.h"
#include "tray/win/shell_thread.h"

namespace korvel {
namespace {

FirewallCheck read_own_rules() {
  auto opened = open_firewall_rules();
  const auto program = firewall_program();
  auto* rules = std::get_if<std::unique_ptr<FirewallRules>>(&opened);
  if (rules == nullptr || !program) return FirewallCheck::Unknown;
  return read_firewall(**rules, *program);
}

void post_reading(HWND window, UINT message) {
  PostMessageW(window, message, static_cast<WPARAM>(read_own_rules()), 0);
}

// The exit status of the elevated copy, or nothing when it didn't run (a declined prompt).
std::optional<DWORD> run_elevated_allow() {
  const auto exe = own_executable_path();
  if (!exe) return std::nullopt;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"runas";
  info.lpFile = exe->c_str();
  info.lpParameters = L"--allow-firewall";
  info.nShow = SW_HIDE;
  if (!ShellExecuteExW(&info) || info.hProcess == nullptr) return std::nullopt;
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD status = 1;
  if (!GetExitCodeProcess(info.hProcess, &status)) status = 1;
  CloseHandle(info.hProcess);
  return status;
}

}  // namespace

void check_firewall(HWND window, UINT message) {
  run_in_shell_apartment([window, message] { post_reading(window, message); });
}

void allow_firewall(HWND window, UINT message) {
  run_in_shell_apartment([window, message] {
    const std::optional<DWORD> status = run_elevated_allow();
    if (status == 0u) {
      const DWORD one = 1;
      RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Korvel", L"FirewallRules", REG_DWORD, &one, sizeof(one));
    } else if (status) {
      log_line("Tray: Windows Firewall is unchanged (the elevated step ended with status " + std::to_string(*status) +
               ").");
    }
    post_reading(window, message);
  });
}

}  // namespace korvel
