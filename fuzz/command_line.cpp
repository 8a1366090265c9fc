// UTF-16 command lines (little-endian pairs of bytes): splitting and parsing
// never fail loudly, and the split never invents characters.
#include <cstdlib>
#include <string>

#include "app/command_line.h"
#include "app/options.h"
#include "base/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string line;
  for (size_t i = 0; i + 1 < size; i += 2) line.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));

  const auto parts = korvel::split_command_line(line);
  if (parts.empty()) std::abort();
  size_t characters = 0;
  for (const auto& part : parts) characters += part.size();
  if (characters > line.size()) std::abort();

  const auto result = korvel::parse_command_line(line);
  if (const auto* stop = std::get_if<korvel::OptionsStop>(&result)) {
    if (!korvel::is_valid_utf8(stop->message)) std::abort();
  }
  return 0;
}
