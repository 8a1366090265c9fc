#pragma once
// Names the calling thread for debuggers and system tools.
#include <string_view>

namespace korvel {

void name_current_thread(std::string_view name);

}  // namespace korvel
