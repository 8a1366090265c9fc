#include <windows.h>

#include "base/process.h"

namespace korvel {
namespace {

HANDLE instance_mutex = nullptr;  // set once by start-up; only a restart closes it

}  // namespace

InstanceGuard take_single_instance() {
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
