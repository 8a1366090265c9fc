// The restart after the driver has been installed: a fresh copy starts, this one ends.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/process.h"
#include "pointer/pointer_start.h"
#include "tray/win/driver_actions.h"
#include "tray/win/own_path.h"

namespace korvel {
namespace {

std::atomic<void (*)()> before_restart{nullptr};

// The valid standard handles, each once, made inheritable.
std::vector<HANDLE> standard_handles() {
  std::vector<HANDLE> handles;
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE || std::find(handles.begin(), handles.end(), h) != handles.end()) {
      continue;
    }
    if (SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) handles.push_back(h);
  }
  return handles;
}

struct AttributeListDeleter {
  void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const {
    DeleteProcThreadAttributeList(list);
    delete[] reinterpret_cast<char*>(list);
  }
};

}  // namespace

bool start_fresh_copy(const std::wstring& exe) {
  std::wstring command_line = L"\"" + exe + L"\"";  // no options are passed on
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.StartupInfo.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.StartupInfo.hStdError = GetStdHandle(STD_ERROR_HANDLE);

  // Only the standard handles are inherited: an inherited socket would keep the
  // UDP port taken from the new copy.
  std::vector<HANDLE> handles = standard_handles();
  // Without the list the copy still starts, only without the handles.
  std::unique_ptr<std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>, AttributeListDeleter> attributes;
  if (!handles.empty()) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(new char[size]);
    if (InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      attributes.reset(list);
      if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                    handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
        startup.lpAttributeList = list;
      }
    } else {
      delete[] reinterpret_cast<char*>(list);
    }
  }
  const BOOL inherit = startup.lpAttributeList != nullptr;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, inherit,
                      EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

void set_before_restart(void (*step)()) { before_restart.store(step); }

void restart() {
  if (const auto step = before_restart.load()) step();
  release_single_instance();
  if (const auto exe = own_executable_path()) start_fresh_copy(*exe);  // a failure still ends this copy
  restore_cursors_for_good();
  ExitProcess(0);
}

}  // namespace korvel
