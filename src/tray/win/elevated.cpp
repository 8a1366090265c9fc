/*
 * Starts a program with the "runas" verb through ShellExecuteExW, keeping its process handle, then
 * blocks until it ends and returns its exit code.
 */
#include "tray/win/elevated.h"

#include <shellapi.h>

namespace korvel {

std::optional<DWORD> run_elevated(const std::wstring& exe, const wchar_t* parameters, int show) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"runas";
  info.lpFile = exe.c_str();
  info.lpParameters = parameters;
  info.nShow = show;
  if (!ShellExecuteExW(&info) || info.hProcess == nullptr) return std::nullopt;
  WaitForSingleObject(info.hProcess, INFINITE);
  // A failed GetExitCodeProcess reports status 1, so callers see a failure, never a false success.
  DWORD status = 1;
  if (!GetExitCodeProcess(info.hProcess, &status)) status = 1;
  CloseHandle(info.hProcess);
  return status;
}

}  // namespace korvel
