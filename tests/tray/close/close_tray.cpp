// Test helper for a running receiver's tray window ("KorvelTray"):
//   korvel_close_tray                 posts WM_CLOSE, as the menu's "Quit Korvel" does
//   korvel_close_tray settingchange   posts WM_SETTINGCHANGE, as Windows does on a theme switch
// Exit status 1 when there is no such window.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  HWND window = FindWindowW(L"KorvelTray", nullptr);
  if (window == nullptr) return 1;
  if (argc > 1 && std::wcscmp(argv[1], L"settingchange") == 0) {
    // A message with a pointer argument can't be posted to another process, only sent.
    return SendMessageTimeoutW(window, WM_SETTINGCHANGE, 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr) ? 0 : 2;
  }
  return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 2;
}
