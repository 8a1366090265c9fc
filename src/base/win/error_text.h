#pragma once
// The system's text for a Windows error code or HRESULT.
#include <windows.h>

#include <string>
#include <string_view>

namespace korvel {

// The message without its closing line break and blanks; empty when the
// system has none for the code.
std::string system_message(DWORD code);

// "message (code)" with the code in decimal; `fallback` stands in for a
// missing message.
std::string error_text(DWORD code, std::string_view fallback = "Windows error");

}  // namespace korvel
