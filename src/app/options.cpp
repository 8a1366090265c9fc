/*
 * Turns command-line arguments into RunOptions or an OptionsStop. Both routes, UTF-8 argv on Linux
 * and the split UTF-16 command line on Windows, first become Argument records carrying the text
 * and whether it decoded cleanly. Both then share parse_arguments, which reads flags and value
 * options in one left-to-right pass and stops at the first problem. Values go through small
 * readers for ports, hex keys, decimal numbers, aspect ratios and speeds. key_value_positions
 * walks the arguments with the same value-skipping rule so the key can be hidden afterwards.
 * report_options_stop prints a stop together with the help text.
 */
#include "app/options.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/log_output.h"
#include "base/unicode.h"

namespace korvel {
namespace {

// One argument as text, and whether it was valid Unicode before bad parts were replaced.
struct Argument {
  std::string text;
  bool valid = true;
};

OptionsStop stop(std::string message) { return OptionsStop{std::move(message)}; }

// The options whose next argument is always consumed as their value. parse_arguments and
// key_value_positions both use this list, so their skipping agrees.
bool takes_value(std::string_view name) {
  return name == "--port" || name == "--key" || name == "--aspect" || name == "--speed";
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_word[i]) return false;
  }
  return true;
}

// Takes an optional plus and then decimal digits only. The check after each digit stops at the
// first step past 65535, so "65536" and "+" are refused, while "+80" gives 80.
std::optional<uint16_t> read_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

// Needs exactly two hex digits per key byte, high digit first, in either case; "0a" at the start
// gives a first byte of 10. Any other length or character refuses the whole key.
std::optional<SessionKey> read_key(std::string_view text) {
  SessionKey key{};
  if (text.size() != key.size() * 2) return std::nullopt;
  for (size_t i = 0; i < key.size(); ++i) {
    const int high = hex_value(text[2 * i]);
    const int low = hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    key[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return key;
}

// Decimal number: optional sign, digits with an optional point (one digit at
// least), optional exponent; or inf, infinity, nan in any case with an optional
// sign. Nothing around it.
std::optional<double> read_number(std::string_view text) {
  // The sign is taken off here and put back at the end, so the grammar check and from_chars only
  // see an unsigned number.
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  constexpr double inf = std::numeric_limits<double>::infinity();
  if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity")) return negative ? -inf : inf;
  if (equals_ignoring_case(text, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // Check the grammar and estimate the decimal exponent of the leading digit,
  // which decides between infinity and zero when the value is out of range.
  size_t i = 0;
  size_t digits = 0;
  // The magnitude counts integer digits from the first non-zero one, and goes down by one for each
  // zero after the point that comes before any significant digit. So 5e400 gives 1 + 400 = 401,
  // and 0.001e-400 gives -2 - 400 = -402.
  int64_t magnitude = 0;
  bool seen_significant = false;
  for (; i < text.size() && is_digit(text[i]); ++i, ++digits) {
    if (text[i] != '0') seen_significant = true;
    if (seen_significant) ++magnitude;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && is_digit(text[i]); ++i, ++digits) {
      if (!seen_significant && text[i] == '0') --magnitude;
      if (text[i] != '0') seen_significant = true;
    }
  }
  // At least one digit is needed on either side of the point: "." and "e5" are refused, while ".5"
  // and "5." pass.
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent_negative = text[i++] == '-';
    size_t exponent_digits = 0;
    int64_t exponent = 0;
    for (; i < text.size() && is_digit(text[i]); ++i, ++exponent_digits) {
      // Digits past a billion are still consumed but no longer added. A huge exponent therefore
      // can't overflow, yet it still pushes the magnitude far enough to choose infinity or zero.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (exponent_digits == 0) return std::nullopt;
    magnitude += exponent_negative ? -exponent : exponent;
  }
  // Anything left over, such as a space or a unit, refuses the number.
  if (i != text.size()) return std::nullopt;

  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // On out of range, from_chars leaves value unset, so the magnitude's sign decides: positive
  // gives infinity, otherwise zero.
  if (error == std::errc::result_out_of_range) {
    value = magnitude > 0 ? inf : 0.0;
  } else if (error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// The Unicode White_Space code points.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one code point at a time so that multibyte spaces such as U+3000 are trimmed too. first
// stays at text.size() until a non-white code point is found; if none is found, the result is an
// empty view.
std::string_view trim_white_space(std::string_view text) {
  size_t first = text.size();
  size_t last = 0;  // one past the last non-white code point
  for (size_t pos = 0; pos < text.size();) {
    const DecodedCodePoint d = decode_utf8(text, pos);
    if (!is_white_space(d.code_point)) {
      if (first == text.size()) first = pos;
      last = pos + d.length;
    }
    pos += d.length;
  }
  if (first == text.size()) return {};
  return text.substr(first, last - first);
}

std::optional<double> read_aspect(std::string_view text) {
  // The first ':', '/' or 'x' splits width from height, and each side is trimmed and read as a
  // number: " 16 : 10 ", "16/10" and "16x10" all give 1.6.
  const size_t separator = text.find_first_of(":/x");
  if (separator == std::string_view::npos) return std::nullopt;
  const auto width = read_number(trim_white_space(text.substr(0, separator)));
  const auto height = read_number(trim_white_space(text.substr(separator + 1)));
  // Written as !(x > 0) so that NaN is refused along with zero and negatives.
  if (!width || !height || !(*width > 0) || !(*height > 0)) return std::nullopt;
  // A screen's shape is a finite ratio: inf:1, 1:inf and overflowing quotients are refused.
  const double aspect = *width / *height;
  if (!std::isfinite(aspect) || !(aspect > 0)) return std::nullopt;
  return aspect;
}

std::optional<double> read_speed(std::string_view text) {
  const auto speed = read_number(text);
  // The same !(x > 0) form refuses NaN, zero and negative speeds.
  if (!speed || !(*speed > 0)) return std::nullopt;
  return speed;
}

// Options may come in any order, and a repeated one overwrites the earlier value. The first bad
// argument ends the pass, so with --bogus --help the error wins over help.
std::variant<RunOptions, OptionsStop> parse_arguments(const std::vector<Argument>& arguments) {
  RunOptions options;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const Argument& argument = arguments[i];
    const std::string& name = argument.text;
    // An argument that had to be repaired can't match any option name, so it is reported as
    // unknown, with its replacement characters.
    if (!argument.valid) return stop("unknown option " + name);

    if (name == "-h" || name == "--help") return stop({});
    if (name == "--print") {
      options.print = true;
      continue;
    }
    if (name == "--no-bluetooth") {
      options.bluetooth = false;
      continue;
    }
    if (name == "--background") {
      options.background = true;
      continue;
    }
    if (name == "--no-tray") {
      options.tray = false;
      continue;
    }
    if (name == "--welcome") {
      options.welcome = true;
      continue;
    }
    if (name == "--allow-firewall" || name == "--remove-firewall") {
      options.firewall_change = name == "--allow-firewall" ? FirewallChange::Allow : FirewallChange::Remove;
      continue;
    }

    if (!takes_value(name)) return stop("unknown option " + name);
    if (i + 1 == arguments.size()) return stop(name + " needs a value");
    // The value is taken whatever it looks like: in --port --print, --print is read as the port
    // and fails with "--port takes a number".
    const Argument& value = arguments[++i];
    if (!value.valid) return stop("unknown option " + value.text);

    if (name == "--port") {
      const auto port = read_port(value.text);
      if (!port) return stop("--port takes a number");
      options.port = *port;
    } else if (name == "--key") {
      auto key = read_key(value.text);
      if (!key) return stop("--key takes 64 hex digits");
      options.key = key;
    } else if (name == "--aspect") {
      const auto aspect = read_aspect(value.text);
      if (!aspect) return stop("--aspect looks like 16:10");
      options.aspect = aspect;
    } else {
      const auto speed = read_speed(value.text);
      if (!speed) return stop("--speed takes a number above 0");
      options.speed = *speed;
    }
  }
  return options;
}

}  // namespace

// Invalid UTF-8 is kept as repaired text marked invalid, so the refusal can still show it.
std::variant<RunOptions, OptionsStop> parse_options(const std::vector<std::string>& arguments) {
  std::vector<Argument> checked;
  checked.reserve(arguments.size());
  for (const std::string& a : arguments) {
    if (is_valid_utf8(a)) {
      checked.push_back({a, true});
    } else {
      checked.push_back({utf8_with_replacement(a), false});
    }
  }
  return parse_arguments(checked);
}

std::variant<RunOptions, OptionsStop> parse_command_line(std::u16string_view whole_command_line) {
  std::vector<std::u16string> split = split_command_line(whole_command_line);
  std::vector<Argument> checked;
  checked.reserve(split.size());
  for (size_t i = 1; i < split.size(); ++i) {  // element 0 is the program name
    // The text is converted in every case, while validity is judged on the original UTF-16.
    checked.push_back({utf8_from_utf16(split[i]), is_valid_utf16(split[i])});
  }
  return parse_arguments(checked);
}

std::vector<size_t> key_value_positions(const std::vector<std::string>& arguments) {
  std::vector<size_t> found;
  // Stops one short of the end, since a final value-taking option has no value to hide. The
  // positions index arguments, which exclude the program name.
  for (size_t i = 0; i + 1 < arguments.size(); ++i) {
    // In --port --key, --key is the port's value, so nothing is found; this matches how
    // parse_arguments reads the same arguments.
    if (!takes_value(arguments[i])) continue;
    if (arguments[i] == "--key") found.push_back(i + 1);
    ++i;  // a value is never an option, whatever it looks like
  }
  return found;
}

std::string help_text() {
  return "korvel: the Korvel receiver for Linux and Windows\n"
         "\n"
         "  --port <n>        UDP port for the Wi-Fi channel (default 47816; another one is picked if it is taken)\n"
         "  --key <64 hex>    use this key instead of a random one (testing)\n"
         "  --aspect <w:h>    the screen's shape for air pointing, e.g. 16:10 (default: detected)\n"
         "  --speed <x>       air pointing speed, like the slider on the Mac (default 1.0)\n"
         "  --print           print what would happen instead of moving the pointer\n"
         "  --no-bluetooth    Wi-Fi only (testing: nothing can pair without Bluetooth)\n"
         "  --background      Windows: write the log to %LOCALAPPDATA%\\Korvel\\korvel.log even when started from a "
         "terminal\n"
         "  --no-tray         don't show an icon in the tray\n"
         "  --welcome         say where Korvel went once the tray icon is up (the installer passes it)\n"
         "  --help";
}

// An error message is followed by one blank line before the help; help alone is printed without a
// message.
int report_options_stop(const OptionsStop& s) {
  std::string text;
  if (!s.message.empty()) {
    text = s.message + "\n\n";
  }
  text += help_text();
  text += '\n';
  write_standard_error(text);
  return s.message.empty() ? 0 : 2;
}

}  // namespace korvel
