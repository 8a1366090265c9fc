#pragma once
// The full path of the running executable.
#include <optional>
#include <string>

namespace korvel {

std::optional<std::wstring> own_executable_path();

}  // namespace korvel
