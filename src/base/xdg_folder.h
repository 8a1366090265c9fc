#pragma once
// The rule of the XDG base folders (state, configuration), apart from the environment.
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// The variable's value when it is an absolute path; otherwise (unset, empty or
// relative, which the rule says to ignore) `home` joined with `below_home`.
std::string xdg_base_folder(const std::optional<std::string>& value, std::string_view home,
                            std::string_view below_home);

}  // namespace korvel
