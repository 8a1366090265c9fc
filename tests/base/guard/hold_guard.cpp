// Test helper: holds the receiver's single-instance mutex the way a copy running
// elevated does for a standard user's copy, with an access list that lets nobody
// open it. Writes "held" once it has it, then keeps it for the given seconds.
//   korvel_hold_guard <seconds>
// Exit status 1 when the mutex could not be made (another receiver has it).
#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  const DWORD seconds = argc > 1 ? static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10)) : 30;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:", SDDL_REVISION_1, &descriptor, nullptr)) return 1;
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  HANDLE mutex = CreateMutexW(&attributes, TRUE, L"Local\\KorvelReceiver");
  if (mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) return 1;
  std::printf("held\n");
  std::fflush(stdout);
  Sleep(seconds * 1000);
  return 0;
}
