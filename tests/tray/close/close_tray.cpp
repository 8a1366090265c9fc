// Test helper for a running receiver's tray window ("KorvelTray"):
//   korvel_close_tray                 posts WM_CLOSE, as the menu's "Quit Korvel" does
//   korvel_close_tray settingchange   posts WM_SETTINGCHANGE, as Windows does on a theme switch
//   korvel_close_tray notices         prints the text of each notice on show, one a line (needs no
//                                     tray window: Wine's shell shows notices as tooltip windows)
// Exit status 1 when there is no such window.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

BOOL CALLBACK print_notice(HWND window, LPARAM) {
  wchar_t name[64];
  if (!IsWindowVisible(window) || GetClassNameW(window, name, 64) == 0 ||
      _wcsicmp(name, L"tooltips_class32") != 0) {
    return TRUE;
  }
  // The text lives in the shell's process: only WM_GETTEXT itself brings it across.
  wchar_t text[512] = {};
  DWORD_PTR copied = 0;
  if (SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &copied) &&
      copied > 0) {
    char utf8[2048];
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    if (n > 0) std::printf("%s\n", utf8);
  }
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc > 1 && std::wcscmp(argv[1], L"notices") == 0) {
    EnumWindows(print_notice, 0);
    return 0;
  }
  HWND window = FindWindowW(L"KorvelTray", nullptr);
  if (window == nullptr) return 1;
  if (argc > 1 && std::wcscmp(argv[1], L"settingchange") == 0) {
    // A message with a pointer argument can't be posted to another process, only sent.
    return SendMessageTimeoutW(window, WM_SETTINGCHANGE, 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr) ? 0 : 2;
  }
  return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 2;
}
