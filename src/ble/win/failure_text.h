#pragma once
// The text of a failed Windows Runtime call, taken on the failing thread
// right after the call.
#include <windows.h>

#include <string>

namespace korvel {

// The description carried with the error when there is one for this code,
// otherwise the system's message for it; then the code ("... (0x80040154)").
std::string failure_text(HRESULT code);

}  // namespace korvel
