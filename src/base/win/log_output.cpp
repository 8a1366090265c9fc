#include "base/log_output.h"

#include <windows.h>

#include <string>

#include "base/win/wide_text.h"

namespace korvel {
namespace {

// Unicode text through the console; false when nothing could be written that way.
bool write_console(HANDLE out, std::string_view text) {
  const std::wstring wide = wide_from_utf8(text);
  const wchar_t* p = wide.data();
  size_t left = wide.size();
  bool first = true;
  while (left > 0) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(left < 16384 ? left : 16384);
    if (!WriteConsoleW(out, p, chunk, &written, nullptr) || written == 0) return !first;
    first = false;
    p += written;
    left -= written;
  }
  return true;
}

void write_file(HANDLE out, std::string_view text) {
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

// A console shows non-ASCII text right only through WriteConsoleW, whatever its
// code page; files and pipes get the UTF-8 bytes. GetConsoleMode needs read
// access, which a write-only CONOUT$ handle lacks, so a character device is
// tried as a console too (the NUL device then falls back to WriteFile).
void write_handle(DWORD which, std::string_view text) {
  HANDLE out = GetStdHandle(which);
  if (out == nullptr || out == INVALID_HANDLE_VALUE || text.empty()) return;
  DWORD mode = 0;
  const bool maybe_console = GetConsoleMode(out, &mode) || GetFileType(out) == FILE_TYPE_CHAR;
  if (maybe_console && write_console(out, text)) return;
  write_file(out, text);
}

}  // namespace

void write_standard_output(std::string_view line) { write_handle(STD_OUTPUT_HANDLE, line); }

void write_standard_error(std::string_view text) { write_handle(STD_ERROR_HANDLE, text); }

}  // namespace korvel
