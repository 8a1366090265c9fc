#pragma once
// Splitting a Windows command line into arguments, as the C runtime does.
#include <string_view>
#include <vector>
#include <string>

namespace korvel {

// Element 0 is the program name (it ends at the first space or tab outside
// double quotes; quotes are removed; backslashes are literal). The arguments
// follow the usual rules: quotes group and are removed, "" inside quotes is one
// literal quote, and 2n backslashes before a quote give n backslashes (2n+1 give
// n and a literal quote).
std::vector<std::u16string> split_command_line(std::u16string_view command_line);

}  // namespace korvel
