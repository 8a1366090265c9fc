// korvel_menu_probe.dll: loaded into the receiver by korvel_close_tray's window hook
// (menus can't be read from another process). When the tray's popup menu shows, it
// writes the items to %TEMP%\korvel-menu.txt, one a line in UTF-8 (greyed items in
// brackets, a check mark before checked ones, "---" for a separator), and closes
// the menu as Escape would.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr UINT get_menu_handle = 0x01E1;  // MN_GETHMENU

std::wstring temp_file(const wchar_t* name) {
  wchar_t folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  return std::wstring(folder) + name;
}

std::string utf8(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                    nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string menu_text(HMENU menu) {
  std::string text;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    const UINT state = GetMenuState(menu, i, MF_BYPOSITION);
    if (state & MF_SEPARATOR) {
      text += "---\n";
      continue;
    }
    wchar_t name[256] = {};
    GetMenuStringW(menu, i, name, 256, MF_BYPOSITION);
    std::string line = utf8(name);
    if (state & MF_GRAYED) line = "[" + line + "]";
    if (state & MF_CHECKED) line = "\xE2\x9C\x93 " + line;
    text += line + "\n";
  }
  return text;
}

void write_menu(HMENU menu) {
  const std::wstring path = temp_file(L"korvel-menu.txt");
  const std::wstring partial = path + L".part";
  FILE* file = _wfopen(partial.c_str(), L"wb");
  if (file == nullptr) return;
  const std::string text = menu_text(menu);
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);  // the reader sees all or nothing
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK menu_probe(int code, WPARAM wparam, LPARAM lparam) {
  static bool busy = false;  // the probe's own messages come through here too
  if (code == HC_ACTION && !busy) {
    const auto* message = reinterpret_cast<const CWPRETSTRUCT*>(lparam);
    wchar_t name[16] = {};
    if (message->message == WM_WINDOWPOSCHANGED && IsWindowVisible(message->hwnd) &&
        GetClassNameW(message->hwnd, name, 16) && lstrcmpW(name, L"#32768") == 0) {
      busy = true;
      const auto menu = reinterpret_cast<HMENU>(SendMessageW(message->hwnd, get_menu_handle, 0, 0));
      if (menu != nullptr) {
        write_menu(menu);
        PostMessageW(message->hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
      }
      busy = false;
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}
