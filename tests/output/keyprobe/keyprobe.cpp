// A window that writes every keyboard message it receives to a file, one line
// each, so the end-to-end tests can see what injected input arrived:
//   down <vk hex> <scan hex> <extended 0/1>
//   up <vk hex> <scan hex> <extended 0/1>
//   char <UTF-16 unit hex>
// Usage: korvel_keyprobe.exe <output file>
#include <windows.h>

#include <cstdio>

namespace {

FILE* out = nullptr;

void note(const char* kind, WPARAM w, LPARAM l) {
  std::fprintf(out, "%s %02X %02X %d\n", kind, static_cast<unsigned>(w), static_cast<unsigned>((l >> 16) & 0xFF),
               static_cast<int>((l >> 24) & 1));
  std::fflush(out);
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      note("down", w, l);
      return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      note("up", w, l);
      return 0;
    case WM_CHAR:
    case WM_SYSCHAR:
      std::fprintf(out, "char %04X\n", static_cast<unsigned>(w));
      std::fflush(out);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2 || !(out = _wfopen(argv[1], L"w"))) return 2;
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"KorvelKeyProbe";
  RegisterClassW(&window_class);
  HWND window = CreateWindowExW(WS_EX_TOPMOST, L"KorvelKeyProbe", L"Korvel key probe", WS_OVERLAPPEDWINDOW, 100, 100,
                                400, 300, nullptr, nullptr, window_class.hInstance, nullptr);
  if (!window) return 3;
  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
  SetFocus(window);
  std::fprintf(out, "ready\n");
  std::fflush(out);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
