// Test helper for the installer's pages, which are dialogs of the setup's own process:
//   korvel_dialog texts             prints every visible dialog window: its title, then one
//                                   line per visible control, "<class>|<check>|<text>", where
//                                   check is "x" (ticked), "-" (not ticked) or empty
//   korvel_dialog click TEXT        presses the enabled button whose text is TEXT
//   korvel_dialog tick TEXT 0|1     unticks or ticks the check box whose text is TEXT
// Texts are compared without their "&" accelerator marks. Exit status 1 when there is no
// such control.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// WM_GETTEXT, not GetWindowTextW, which gives no text of another process's edit control.
std::wstring text_of(HWND window) {
  wchar_t buffer[1024] = L"";
  SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 2000, nullptr);
  std::wstring text;
  for (const wchar_t* c = buffer; *c != L'\0'; ++c) {
    if (*c != L'&') text += *c;
  }
  return text;
}

std::wstring class_of(HWND window) {
  wchar_t buffer[256] = L"";
  GetClassNameW(window, buffer, 256);
  return buffer;
}

bool is_check_box(HWND window) {
  const LONG style = GetWindowLongW(window, GWL_STYLE) & BS_TYPEMASK;
  return class_of(window) == L"Button" && (style == BS_CHECKBOX || style == BS_AUTOCHECKBOX);
}

std::vector<HWND> visible_dialogs() {
  std::vector<HWND> found;
  EnumWindows(
      [](HWND window, LPARAM list) -> BOOL {
        if (IsWindowVisible(window) && class_of(window) == L"#32770") {
          reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

std::vector<HWND> visible_controls(HWND dialog) {
  std::vector<HWND> found;
  EnumChildWindows(
      dialog,
      [](HWND window, LPARAM list) -> BOOL {
        if (IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

void print(const std::wstring& line) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, utf8.data(), size, nullptr, nullptr);
  std::printf("%s\n", utf8.c_str());
}

HWND find_control(const wchar_t* text) {
  for (HWND dialog : visible_dialogs()) {
    for (HWND control : visible_controls(dialog)) {
      if (class_of(control) == L"Button" && IsWindowEnabled(control) && text_of(control) == text) return control;
    }
  }
  return nullptr;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"texts";
  if (command == L"texts") {
    for (HWND dialog : visible_dialogs()) {
      print(L"window|" + text_of(dialog));
      for (HWND control : visible_controls(dialog)) {
        std::wstring check;
        if (is_check_box(control)) check = SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? L"x" : L"-";
        print(class_of(control) + L"|" + check + L"|" + text_of(control));
      }
    }
    return 0;
  }
  if (argc < 3) return 2;
  HWND control = find_control(argv[2]);
  if (control == nullptr) return 1;
  if (command == L"click") {
    // Posted, so that a page that starts something long doesn't hold this helper.
    return PostMessageW(control, BM_CLICK, 0, 0) ? 0 : 1;
  }
  if (command == L"tick" && argc > 3) {
    SendMessageW(control, BM_SETCHECK, std::wcscmp(argv[3], L"1") == 0 ? BST_CHECKED : BST_UNCHECKED, 0);
    return 0;
  }
  return 2;
}
