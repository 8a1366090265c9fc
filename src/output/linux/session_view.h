#pragma once
// What a uinput back end can't learn from its own devices: the keyboard layout
// that the desktop gives its keys, and the size of the whole desktop.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "output/desktop_system.h"
#include "output/linux/keymap_lookup.h"

namespace korvel {

class SessionView {
 public:
  virtual ~SessionView() = default;
  // The layout as it is now; null when none is known.
  virtual const KeymapLookup* layout() = 0;
  virtual std::optional<ScreenSize> screen() = 0;
  // Where the layout comes from, for the log ("the X server :0").
  virtual std::string source() const = 0;
};

// A layout fixed at start (the system's keyboard setting), with no desktop size.
class FixedSessionView final : public SessionView {
 public:
  FixedSessionView(std::optional<KeymapLookup> lookup, std::string source)
      : lookup_(std::move(lookup)), source_(std::move(source)) {}
  const KeymapLookup* layout() override { return lookup_ ? &*lookup_ : nullptr; }
  std::optional<ScreenSize> screen() override { return std::nullopt; }
  std::string source() const override { return source_; }

 private:
  std::optional<KeymapLookup> lookup_;
  std::string source_;
};

struct KeyboardSetting {
  std::string layout;
  std::string variant;
  std::string options;
  friend bool operator==(const KeyboardSetting&, const KeyboardSetting&) = default;
};

// The XKBLAYOUT, XKBVARIANT and XKBOPTIONS lines of the system's keyboard file
// (/etc/default/keyboard, shell syntax); nothing without a layout.
std::optional<KeyboardSetting> parse_keyboard_setting(std::string_view text);

// The system's keyboard setting as a view, else a US layout.
std::unique_ptr<SessionView> system_session_view(const std::string& keyboard_file);

}  // namespace korvel
