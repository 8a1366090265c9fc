#pragma once
// Text as a quoted literal for the print back end's "text" lines.
#include <string>
#include <string_view>

namespace korvel {

// In double quotes; \" \\ \n \r \t \0 escaped; other non-printable characters
// as \u{hex}; bytes that are not valid UTF-8 as \x{hex} (never mistaken for a
// character, so the line shows exactly what arrived).
std::string quoted_literal(std::string_view text);

}  // namespace korvel
