// Test helper for a running receiver's tray window ("KorvelTray"):
//   korvel_close_tray                 posts WM_CLOSE, as the menu's "Quit Korvel" does
//   korvel_close_tray settingchange   posts WM_SETTINGCHANGE, as Windows does on a theme switch
//   korvel_close_tray keyselect       tells it of Space or Enter on its icon (NIN_KEYSELECT), as
//                                     the notification area does, then waits for its menu
//   korvel_close_tray notices         prints the text of each notice on show, one a line (needs no
//                                     tray window: Wine's shell shows notices as tooltip windows)
//   korvel_close_tray menu            opens the tray's menu as a click does and prints its items
//                                     as korvel_menu_probe.dll writes them; exit status 3 when
//                                     none came within 10 s
// Exit status 1 when there is no such window, 3 when no menu opened.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::wstring beside_this_program(const wchar_t* name) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1) + name;
}

int print_menu(HWND window) {
  wchar_t folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  const std::wstring written = std::wstring(folder) + L"korvel-menu.txt";
  DeleteFileW(written.c_str());
  HMODULE probe = LoadLibraryW(beside_this_program(L"korvel_menu_probe.dll").c_str());
  const FARPROC found = probe ? GetProcAddress(probe, "menu_probe") : nullptr;
  const auto hook_procedure = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(found));
  if (hook_procedure == nullptr) return 2;
  // The hook loads the probe into the tray's thread, where the menu can be read.
  HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROCRET, hook_procedure, probe, GetWindowThreadProcessId(window, nullptr));
  if (hook == nullptr) return 2;
  PostMessageW(window, WM_APP + 1, 0, MAKELPARAM(WM_CONTEXTMENU, 0));
  std::string text;
  for (int i = 0; i < 200 && text.empty(); ++i) {
    Sleep(50);
    std::ifstream file(written.c_str(), std::ios::binary);
    std::stringstream all;
    all << file.rdbuf();
    text = all.str();
  }
  UnhookWindowsHookEx(hook);
  DeleteFileW(written.c_str());
  if (text.empty()) return 3;
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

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
  if (argc > 1 && std::wcscmp(argv[1], L"menu") == 0) return print_menu(window);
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
