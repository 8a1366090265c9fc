/*
 * Writes the XDG autostart desktop entry for a program and reads one back to tell whether it
 * starts that program. On the writing side, autostart_exec quotes and escapes the path, and
 * autostart_entry wraps the result in a fixed entry. On the reading side, entry_value finds a
 * key's raw text in the [Desktop Entry] group, and exec_program undoes autostart_exec's layers in
 * reverse order: string escapes, then the quote's backslashes, then %%. autostart_entry_starts
 * combines these checks.
 */
#include "tray/autostart_entry.h"

#include <vector>

namespace korvel {
namespace {

// Leading spaces and tabs are dropped, and trailing spaces, tabs and \r, so CRLF lines compare
// like LF ones; an all-blank line gives an empty view.
std::string_view trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Undoes the string escapes of a value (\s, \n, \t, \r, \\).
std::string unescape_string(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out.push_back(value[i]);
      continue;
    }
    const char next = value[++i];
    switch (next) {
      case 's': out.push_back(' '); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      default: out.push_back(next); break;  // "\\" and anything unknown
    }
  }
  return out;
}

// The value of `key` in the [Desktop Entry] group, as written.
std::optional<std::string_view> entry_value(std::string_view entry, std::string_view key) {
  bool in_group = false;
  std::optional<std::string_view> found;
  size_t start = 0;
  // Using <= runs one more pass when the text ends in a newline; that pass sees an empty line and
  // skips it. A last line with no newline is still read.
  while (start <= entry.size()) {
    size_t end = entry.find('\n', start);
    if (end == std::string_view::npos) end = entry.size();
    const std::string_view line = trim(entry.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    // Any other group header switches in_group off, so keys of later groups such as actions are
    // ignored.
    if (line.front() == '[') {
      in_group = line == "[Desktop Entry]";
      continue;
    }
    const size_t equals = line.find('=');
    if (!in_group || equals == std::string_view::npos) continue;
    // A later duplicate key overwrites an earlier one, so the last occurrence wins.
    if (trim(line.substr(0, equals)) == key) found = trim(line.substr(equals + 1));
  }
  return found;
}

}  // namespace

// The quote escapes come first, then the string escapes over the whole result. For /opt/a$b the
// quoted text is "/opt/a\$b", and doubling the backslash gives "/opt/a\\$b".
std::string autostart_exec(std::string_view program) {
  std::string quoted = "\"";
  for (const char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  std::string value;
  for (const char c : quoted) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      case '%': value += "%%"; break;
      default: value.push_back(c); break;
    }
  }
  return value;
}

std::string program_from_exe_link(std::string_view link) {
  constexpr std::string_view deleted = " (deleted)";
  // The suffix is stripped only when a path remains in front of it.
  if (link.size() > deleted.size() && link.ends_with(deleted)) link.remove_suffix(deleted.size());
  return std::string(link);
}

std::string autostart_entry(std::string_view program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Korvel\n"
         "Comment=Lets a phone or watch act as a remote for this computer\n"
         "Exec=" + autostart_exec(program) + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::optional<std::string> exec_program(std::string_view exec) {
  const std::string value = unescape_string(exec);
  std::string program;
  size_t i = 0;
  // Inside quotes, a backslash makes the next character literal and the first unescaped quote ends
  // the path. Unquoted, the path runs to the first space.
  if (!value.empty() && value.front() == '"') {
    for (i = 1; i < value.size() && value[i] != '"'; ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      program.push_back(value[i]);
    }
    if (i == value.size()) return std::nullopt;  // no closing quote
  } else {
    program = value.substr(0, value.find(' '));
  }
  std::string unpercent;
  for (size_t k = 0; k < program.size(); ++k) {
    unpercent.push_back(program[k]);
    // Each %% becomes one %, while a lone % is kept.
    if (program[k] == '%' && k + 1 < program.size() && program[k + 1] == '%') ++k;
  }
  // An empty path, such as the value "", counts as unreadable.
  if (unpercent.empty()) return std::nullopt;
  return unpercent;
}

bool autostart_entry_starts(std::string_view entry, std::string_view program) {
  // An absent key compares unequal, so only an explicit true or false here turns the entry off.
  if (entry_value(entry, "Hidden") == "true") return false;
  if (entry_value(entry, "X-GNOME-Autostart-enabled") == "false") return false;
  const auto exec = entry_value(entry, "Exec");
  if (!exec) return false;
  const auto started = exec_program(*exec);
  return started && *started == program;
}

}  // namespace korvel
