#pragma once
// The text of a Windows Runtime failure as the receiver reports it.
#include <cstdint>
#include <string>
#include <string_view>

namespace korvel {

// What a Bluetooth result whose Error is not Success is reported as (E_FAIL).
inline constexpr uint32_t kBluetoothResultFailure = 0x80004005;

// "{message} (0x80040154)", or "(0x80040154)" when Windows has no message.
// White space around the message (system texts end in a line break) is dropped.
std::string winrt_error_text(uint32_t code, std::string_view message);

}  // namespace korvel
