#pragma once
// The package's local data folder through Windows.Storage.ApplicationData.
#include <optional>
#include <string>

namespace korvel {

// The folder's path in UTF-8 (unpaired surrogates as U+FFFD), or nothing when
// any step fails (no package identity, no Windows Runtime class).
std::optional<std::string> package_local_folder();

}  // namespace korvel
