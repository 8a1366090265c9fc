#pragma once
// The tray menu as a desktop notification, for panels that show the icon but
// never draw its menu (swaybar): the status in the text, the menu's commands
// as the notification's actions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tray/tray_model.h"

namespace korvel {

struct NoticeAction {
  uint32_t command = menu_none;
  std::string label;
  friend bool operator==(const NoticeAction&, const NoticeAction&) = default;
};

struct MenuNotice {
  std::string summary;  // the menu's first line, "Korvel on {}"
  std::string body;     // the status line, then the menu's other greyed lines, one a line
  std::vector<NoticeAction> actions;  // the menu's active items, in its order
};

MenuNotice menu_notice(const MenuInputs& in);

// An action's key on the bus is its command's number.
std::string notice_action_key(uint32_t command);

// The command of the action with this key, when the notice offers it.
std::optional<uint32_t> notice_command(const MenuNotice& notice, std::string_view key);

}  // namespace korvel
