/*
 * Text and decision helpers for the tray: the status line and its tooltip, the welcome texts, a
 * UTF-16 field cut to fit a fixed buffer, the firewall and install checks, and the list of menu
 * items that both the bus menu and the menu notification are built from.
 */
#include "tray/tray_model.h"

#include "base/unicode.h"
#include "tray/windows_path.h"

namespace korvel {

std::string status_line(const std::optional<SessionSummary>& status) {
  if (!status) return "Waiting for your iPhone";
  // Two or more sessions give a count, e.g. "3 remotes connected"; with one, any_wifi picks the
  // transport.
  if (status->sessions >= 2) return std::to_string(status->sessions) + " remotes connected";
  return status->any_wifi ? "Connected over Wi-Fi" : "Connected over Bluetooth";
}

std::string tooltip_text(const std::optional<SessionSummary>& status) {
  return "Korvel: " + status_line(status);
}

std::string balloon_text(std::string_view computer_name) {
  return "It waits here, by the clock. Open Korvel on your iPhone and choose " + std::string(computer_name) + ".";
}

std::string welcome_without_icon_text(std::string_view computer_name) {
  return "It runs in the background. Open Korvel on your iPhone and choose " + std::string(computer_name) + ".";
}

std::u16string fixed_field(std::string_view utf8, size_t capacity) {
  std::u16string text = utf16_from_utf8(utf8);
  // capacity includes the terminating NUL, so at most capacity - 1 units are kept; capacity 0
  // keeps none.
  const size_t room = capacity > 0 ? capacity - 1 : 0;
  if (text.size() > room) {
    size_t cut = room;
    // A cut that would leave a lone high surrogate drops one more unit: capacity 4 with a pair at
    // units 2 and 3 keeps only 2.
    if (cut > 0 && text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;
    text.resize(cut);
  }
  return text;
}

bool firewall_warning_due(FirewallCheck check, bool datagram_arrived) {
  return check == FirewallCheck::Closed && !datagram_arrived;
}

bool installed_by_setup(std::string_view exe_folder, const std::optional<std::string>& install_location,
                        bool uninstaller_beside) {
  return uninstaller_beside || (install_location && same_windows_path(*install_location, exe_folder));
}

std::vector<MenuItem> menu_items(const MenuInputs& in) {
  std::vector<MenuItem> items;
  const auto text = [&](std::string s, bool grayed, uint32_t command, bool checked = false) {
    items.push_back(MenuItem{false, std::move(s), grayed, checked, command});
  };
  const auto separator = [&] { items.push_back(MenuItem{true, {}, false, false, menu_none}); };

  // The first item is always the greyed title, which menu_notice uses as its summary.
  text("Korvel on " + in.computer_name, true, menu_none);
  // A Bluetooth problem takes the place of the status line.
  text(in.bluetooth_problem ? "Bluetooth is off: nothing can pair" : status_line(in.last_status), true, menu_none);
  if (in.firewall_warning) {
    text(std::string(firewall_warning), true, menu_none);
    text("Allow Korvel through Windows Firewall\u2026", false, menu_allow_firewall);
  }
  separator();
  text("Start at sign-in", false, menu_start_at_sign_in, in.start_at_sign_in);
  if (in.gamepad_ready) {
    text("Gamepad: ready", true, menu_none);
  } else if (in.gamepad_setup) {
    text("Set up the gamepad\u2026", false, menu_gamepad_setup);
  } else if (in.installer_present || in.packaged || in.installed) {
    text("Install the gamepad driver\u2026", false, menu_install_driver);
  }
  text("Open the log", false, menu_open_log);
  text("Help", false, menu_help);
  separator();
  text("Quit Korvel", false, menu_quit);
  return items;
}

}  // namespace korvel
