// NUL-separated arguments: parse_options never fails loudly, and what it accepts is in range.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/options.h"
#include "base/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.emplace_back();
    } else {
      arguments.back().push_back(static_cast<char>(data[i]));
    }
  }
  const auto result = korvel::parse_options(arguments);
  if (const auto* options = std::get_if<korvel::RunOptions>(&result)) {
    if (!(options->speed > 0)) std::abort();
    if (options->aspect && !(std::isfinite(*options->aspect) && *options->aspect > 0)) std::abort();
  } else if (!korvel::is_valid_utf8(std::get<korvel::OptionsStop>(result).message)) {
    std::abort();  // messages reach a console: always valid text
  }
  return 0;
}
