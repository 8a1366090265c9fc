/*
 * Reads the system keyboard file, takes its XKB layout, variant and options, and compiles them
 * into an xkb keymap for a fixed session view. When the file yields no layout, or the keymap does
 * not compile, it falls back to a US keymap. If even that fails, the view has no layout.
 */
#include "output/linux/session_view.h"

#include <fstream>
#include <sstream>

namespace korvel {
namespace {

// VALUE, "VALUE" or 'VALUE' after NAME= at the start of a line.
std::optional<std::string> value_of(std::string_view line, std::string_view name) {
  // The name must be followed directly by '=', so "XKBLAYOUTS=x" and a bare "XKBLAYOUT" give
  // nothing, while "XKBLAYOUT=" gives an empty value.
  if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != '=') return std::nullopt;
  std::string_view value = line.substr(name.size() + 1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.remove_suffix(1);
  // Trailing spaces and CR are trimmed first so CRLF files work. Then one matching pair of quotes
  // is stripped: "\"de\"" gives de, and a lone or mismatched quote is kept.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

}  // namespace

std::optional<KeyboardSetting> parse_keyboard_setting(std::string_view text) {
  KeyboardSetting setting;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // A last line without a newline is still read, and a later line with the same name overwrites
    // an earlier one.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (auto v = value_of(line, "XKBLAYOUT")) setting.layout = *v;
    if (auto v = value_of(line, "XKBVARIANT")) setting.variant = *v;
    if (auto v = value_of(line, "XKBOPTIONS")) setting.options = *v;
  }
  // An empty layout, XKBLAYOUT="" included, counts as no setting.
  if (setting.layout.empty()) return std::nullopt;
  return setting;
}

std::unique_ptr<SessionView> system_session_view(const std::string& keyboard_file) {
  // An unreadable or missing file gives empty text, which parses to nothing and leads to the US
  // fallback.
  std::ifstream file(keyboard_file);
  std::stringstream text;
  text << file.rdbuf();
  const auto setting = parse_keyboard_setting(text.str());
  XkbContextPtr context = new_xkb_context();
  if (setting && context) {
    if (XkbKeymapPtr keymap = keymap_from_names(context.get(), setting->layout, setting->variant, setting->options)) {
      return std::make_unique<FixedSessionView>(KeymapLookup(keymap.get(), {}),
                                                "the system's keyboard setting (" + setting->layout + ")");
    }
  }
  // Also reached when the setting's keymap fails to compile; layout() is then null if the US
  // keymap fails too.
  XkbKeymapPtr us = context ? keymap_from_names(context.get(), "us") : nullptr;
  return std::make_unique<FixedSessionView>(us ? std::optional<KeymapLookup>(KeymapLookup(us.get(), {})) : std::nullopt,
                                            "a US keyboard");
}

}  // namespace korvel
