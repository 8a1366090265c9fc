// Test helper: asks a running receiver to quit the way the tray's "Quit Korvel" does,
// by posting WM_CLOSE to its "KorvelTray" window. Exit status 1 when there is none.
#include <windows.h>

int wmain() {
  HWND window = FindWindowW(L"KorvelTray", nullptr);
  if (window == nullptr) return 1;
  return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 2;
}
