#include "app/log_output.h"

#include <windows.h>

#include <string>

#include "app/unicode.h"

namespace korvel {
namespace {

// A console takes Unicode text through WriteConsoleW, so non-ASCII shows right
// whatever its code page; files and pipes get the UTF-8 bytes.
void write_handle(DWORD which, std::string_view text) {
  HANDLE out = GetStdHandle(which);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    const std::u16string wide = utf16_from_utf8(text);
    const wchar_t* p = reinterpret_cast<const wchar_t*>(wide.data());
    size_t left = wide.size();
    while (left > 0) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(left < 16384 ? left : 16384);
      if (!WriteConsoleW(out, p, chunk, &written, nullptr) || written == 0) return;
      p += written;
      left -= written;
    }
    return;
  }
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(left < (1u << 30) ? left : (1u << 30));
    if (!WriteFile(out, p, chunk, &written, nullptr) || written == 0) return;  // the rest is dropped
    p += written;
    left -= written;
  }
}

}  // namespace

void write_standard_output(std::string_view line) { write_handle(STD_OUTPUT_HANDLE, line); }

void write_standard_error(std::string_view text) { write_handle(STD_ERROR_HANDLE, text); }

}  // namespace korvel
