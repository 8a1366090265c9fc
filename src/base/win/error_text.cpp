/*
 * Fetches the system message for a code through FormatMessageW, which allocates the buffer. It
 * trims the trailing line breaks and spaces, converts the text to UTF-8 and frees the buffer with
 * LocalFree.
 */
#include "base/win/error_text.h"

#include "base/win/wide_text.h"

namespace korvel {

std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // When FormatMessageW fails, buffer stays null and the message comes out empty.
  std::wstring_view text(buffer != nullptr ? buffer : L"", buffer != nullptr ? length : 0);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.remove_suffix(1);
  std::string message = utf8_from_wide(text);
  if (buffer != nullptr) LocalFree(buffer);
  return message;
}

std::string error_text(DWORD code, std::string_view fallback) {
  std::string message = system_message(code);
  if (message.empty()) message = fallback;
  // An HRESULT passed as a DWORD prints unsigned: 0x80004005 shows as 2147500037.
  return message + " (" + std::to_string(code) + ")";
}

}  // namespace korvel
