#pragma once
// UTF-16 <-> UTF-8 for the Windows calls of the Wi-Fi channel.
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// Nothing when the text holds an unpaired surrogate.
std::optional<std::string> utf8_from_wide(std::wstring_view text);
std::wstring wide_from_utf8(std::string_view text);

}  // namespace korvel
