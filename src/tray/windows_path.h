#pragma once
// Comparing Windows paths as text (UTF-8), on any platform.
#include <string_view>

namespace korvel {

// Equal without regard to ASCII case, the kind of slash or slashes at the end.
bool same_windows_path(std::string_view a, std::string_view b);

}  // namespace korvel
