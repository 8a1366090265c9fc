#include <windows.h>
#include <tlhelp32.h>

#include <optional>
#include <string>

#include "base/process.h"
#include "base/win/unique_handle.h"

namespace korvel {
namespace {

HANDLE instance_mutex = nullptr;  // set once by start-up; only a restart closes it

// How long a restarted copy waits for the one that started it: that one ends
// right after the start, but takes a moment to give back its port and service.
constexpr DWORD kRestartWaitMs = 10000;

std::optional<std::wstring> image_path(HANDLE process) {
  std::wstring path(32768, L'\0');
  DWORD size = static_cast<DWORD>(path.size());
  if (!QueryFullProcessImageNameW(process, 0, path.data(), &size)) return std::nullopt;
  path.resize(size);
  return path;
}

std::optional<DWORD> parent_process_id() {
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return std::nullopt;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == self) return entry.th32ParentProcessID;
  }
  return std::nullopt;
}

// A copy started by a restart has this same program as its parent: it waits for
// that copy to end, so that the port and the Bluetooth service are free again.
void wait_for_restarting_parent() {
  const auto parent = parent_process_id();
  if (!parent) return;
  UniqueHandle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *parent));
  if (!process) return;  // ended already, or not ours to see
  const auto own = image_path(GetCurrentProcess());
  const auto theirs = image_path(process.get());
  if (!own || !theirs ||
      CompareStringOrdinal(own->c_str(), static_cast<int>(own->size()), theirs->c_str(),
                           static_cast<int>(theirs->size()), TRUE) != CSTR_EQUAL) {
    return;
  }
  WaitForSingleObject(process.get(), kRestartWaitMs);
}

}  // namespace

InstanceGuard take_single_instance() {
  wait_for_restarting_parent();
  HANDLE mutex = CreateMutexW(nullptr, TRUE, L"Local\\KorvelReceiver");
  const DWORD error = GetLastError();
  // Opening an existing mutex asks for full access, which a copy running elevated
  // (or as another account in this session) denies: that copy runs all the same.
  if (mutex == nullptr) return error == ERROR_ACCESS_DENIED ? InstanceGuard::AlreadyRunning : InstanceGuard::Unavailable;
  if (error == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return InstanceGuard::AlreadyRunning;
  }
  instance_mutex = mutex;
  return InstanceGuard::Taken;
}

void release_single_instance() {
  if (instance_mutex != nullptr) CloseHandle(instance_mutex);
  instance_mutex = nullptr;
}

}  // namespace korvel
