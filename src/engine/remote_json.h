#pragma once
// The JSON texts that remotes send: Hello and big pointer settings.
#include <optional>
#include <string>
#include <string_view>

#include "pointer/pointer_shared.h"

namespace korvel {

// The session description a Hello gives; nothing when the text is not JSON.
std::optional<std::string> hello_description(std::string_view json);

struct BigPointerMessage {
  bool find = false;          // a find request; the settings are then not used
  PointerSettings settings;
};

// Nothing when the text is not JSON or not an object.
std::optional<BigPointerMessage> parse_big_pointer(std::string_view json);

// "off", or the style name and size: "Halo, size 2.5".
std::string pointer_settings_text(const PointerSettings& settings);

// The shortest decimal form that reads back as the same float.
std::string shortest_float(float value);

}  // namespace korvel
