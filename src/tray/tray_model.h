#pragma once
// What the tray shows: status line, tooltip, balloon and menu, for a given state.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "tray/firewall.h"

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

inline constexpr std::string_view firewall_warning = "Wi-Fi remotes may be blocked by Windows Firewall";
// Due while the firewall has no rule that lets this program receive UDP and no
// datagram has arrived. Rules that can't be read show nothing: nothing is known.
bool firewall_warning_due(FirewallCheck check, bool datagram_arrived);

// Whether the copy at `exe_folder` was put there by the receiver's setup: its
// uninstaller lies beside it, or the setup's uninstall entry names the folder.
bool installed_by_setup(std::string_view exe_folder, const std::optional<std::string>& install_location,
                        bool uninstaller_beside);

enum MenuCommand : uint32_t {
  menu_none = 0,
  menu_start_at_sign_in = 10,
  menu_install_driver = 11,
  menu_open_log = 12,
  menu_help = 13,
  menu_quit = 14,
  menu_gamepad_setup = 15,
  menu_allow_firewall = 16,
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
  bool installed = false;  // by the receiver's setup
  bool firewall_warning = false;
  // Linux: instead of a driver to install, a page on making the gamepad device usable.
  bool gamepad_setup = false;
};

std::vector<MenuItem> menu_items(const MenuInputs& in);

}  // namespace korvel
