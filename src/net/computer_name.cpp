/*
 * Picks the name the receiver shows for this computer. The first candidate that is valid UTF-8 and
 * not blank after trimming Unicode white space at both ends wins, else the given last resort.
 */
#include "net/computer_name.h"

#include <algorithm>

#include "output/utf8.h"

namespace korvel {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  size_t begin = text.size();
  size_t end = 0;
  for (size_t pos = 0; pos < text.size();) {
    const size_t at = pos;
    const auto c = next_code_point(text, pos);
    // Bytes that do not decode count as content, not space. begin ends up at the first non-space
    // code point and end just past the last one.
    if (c && is_white_space(*c)) continue;
    begin = std::min(begin, at);
    end = pos;
  }
  // Text that is empty or all white space leaves begin at size and end at 0, giving an empty view.
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

std::string choose_computer_name(const std::optional<std::string>& variable, const std::optional<std::string>& host_name,
                                 std::string_view last_resort) {
  for (const auto* candidate : {&variable, &host_name}) {
    if (!*candidate || !valid_utf8(**candidate)) continue;
    const std::string_view trimmed = trim_white_space(**candidate);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::string(last_resort);
}

}  // namespace korvel
