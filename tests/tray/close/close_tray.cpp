// Test helper for a running receiver's tray window ("KorvelTray"):
//   korvel_close_tray                 posts WM_CLOSE, as the menu's "Quit Korvel" does
//   korvel_close_tray settingchange   posts WM_SETTINGCHANGE, as Windows does on a theme switch
//   korvel_close_tray keyselect       tells it of Space or Enter on its icon (NIN_KEYSELECT), as
//                                     the notification area does, then waits for its menu
// Exit status 1 when there is no such window, 3 when no menu opened.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  HWND window = FindWindowW(L"KorvelTray", nullptr);
  if (window == nullptr) return 1;
  if (argc > 1 && std::wcscmp(argv[1], L"settingchange") == 0) {
    // A message with a pointer argument can't be posted to another process, only sent.
    return SendMessageTimeoutW(window, WM_SETTINGCHANGE, 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr) ? 0 : 2;
  }
  if (argc > 1 && std::wcscmp(argv[1], L"keyselect") == 0) {
    // The icon's callback message with NOTIFYICON_VERSION_4: the event in the low word.
    if (!PostMessageW(window, WM_APP + 1, 0, MAKELPARAM(NIN_KEYSELECT, 1))) return 2;
    for (int i = 0; i < 50; ++i) {
      HWND menu = FindWindowW(L"#32768", nullptr);  // the class of popup menus
      if (menu != nullptr && IsWindowVisible(menu)) {
        PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
        return 0;
      }
      Sleep(100);
    }
    return 3;
  }
  return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 2;
}
