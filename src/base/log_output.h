#pragma once
// Platform half of the log: where whole lines physically go.
#include <string_view>

namespace korvel {

// Writes one whole line (text plus line feed) to standard output; a missing handle drops it.
void write_standard_output(std::string_view line);

// Writes text to standard error (option messages and help); a missing handle drops it.
void write_standard_error(std::string_view text);

}  // namespace korvel
