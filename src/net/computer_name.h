#pragma once
// The name the receiver shows for this computer.
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// COMPUTERNAME trimmed; when it is unset, not valid Unicode or blank: on Windows
// "Windows PC", on Linux the host name, then "Linux PC".
std::string computer_name();

// The rule behind it: the first of the candidates that is not blank after
// trimming Unicode white space at both ends, else the last resort.
std::string choose_computer_name(const std::optional<std::string>& variable, const std::optional<std::string>& host_name,
                                 std::string_view last_resort);

// Unicode white space removed at both ends of UTF-8 text.
std::string_view trim_white_space(std::string_view text);

}  // namespace korvel
