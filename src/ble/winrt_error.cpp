/*
 * Formats a Windows Runtime failure code together with its optional system message.
 */
#include "ble/winrt_error.h"

#include <cstdio>

namespace korvel {

std::string winrt_error_text(uint32_t code, std::string_view message) {
  constexpr std::string_view blanks = " \t\r\n";
  const size_t first = message.find_first_not_of(blanks);
  // If the message is all blanks, it becomes empty. For example, "Not found\r\n" with code
  // 0x80070490 gives "Not found (0x80070490)".
  message = first == std::string_view::npos ? std::string_view{}
                                            : message.substr(first, message.find_last_not_of(blanks) - first + 1);
  char code_text[16];
  // "(0x" plus eight hex digits plus ")" is 12 characters, so it fits in 16 together with the
  // terminator.
  std::snprintf(code_text, sizeof code_text, "(0x%08X)", static_cast<unsigned>(code));
  if (message.empty()) return code_text;
  std::string text(message);
  text += ' ';
  text += code_text;
  return text;
}

}  // namespace korvel
