#include <windows.h>

#include "base/process.h"

namespace korvel {
namespace {

HANDLE instance_mutex = nullptr;  // set once by start-up; only a restart closes it

}  // namespace

InstanceGuard take_single_instance() {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, L"Local\\KorvelReceiver");
  const DWORD error = GetLastError();
  if (mutex == nullptr) return InstanceGuard::Unavailable;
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
