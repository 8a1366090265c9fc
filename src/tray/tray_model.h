#pragma once
// What the tray shows: status line, tooltip, balloon and menu, for a given state.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"

namespace korvel {

std::string status_line(const std::optional<SessionSummary>& status);
std::string tooltip_text(const std::optional<SessionSummary>& status);  // "Korvel: {status line}"

inline constexpr std::string_view balloon_title = "Korvel is running";
std::string balloon_text(std::string_view computer_name);
// The welcome where the desktop shows no icon for the receiver.
std::string welcome_without_icon_text(std::string_view computer_name);

// Text for a fixed-size UTF-16 field of `capacity` units: cut to capacity - 1
// units (never between the two halves of a surrogate pair), then a NUL.
std::u16string fixed_field(std::string_view utf8, size_t capacity);

// Sizes of the notification data's text fields, in UTF-16 units.
inline constexpr size_t tip_capacity = 128;
inline constexpr size_t info_capacity = 256;
inline constexpr size_t info_title_capacity = 64;

enum MenuCommand : uint32_t {
  menu_none = 0,
  menu_start_at_sign_in = 10,
  menu_install_driver = 11,
  menu_open_log = 12,
  menu_help = 13,
  menu_quit = 14,
  menu_gamepad_setup = 15,
};

struct MenuItem {
  bool separator = false;
  std::string text;
  bool grayed = false;
  bool checked = false;
  uint32_t command = menu_none;
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

struct MenuInputs {
  std::string computer_name;
  std::optional<std::string> bluetooth_problem;
  std::optional<SessionSummary> last_status;
  bool start_at_sign_in = false;
  bool gamepad_ready = false;
  bool installer_present = false;
  bool packaged = false;
  // Linux: instead of a driver to install, a page on making the gamepad device usable.
  bool gamepad_setup = false;
};

std::vector<MenuItem> menu_items(const MenuInputs& in);

// The timer polls for the gamepad driver only while the gamepad was off at start
// and no remote is connected (a restart would cut the remote off), and only when
// the driver was missing at start: one that was registered then but still gave no
// gamepad would otherwise restart the receiver every second.
bool should_probe_driver(bool gamepad_ready, bool driver_at_start, const std::optional<SessionSummary>& last_status);

}  // namespace korvel
