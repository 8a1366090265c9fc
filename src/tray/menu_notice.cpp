#include "tray/menu_notice.h"

namespace korvel {

MenuNotice menu_notice(const MenuInputs& in) {
  const std::vector<MenuItem> items = menu_items(in);
  MenuNotice notice;
  notice.summary = items.front().text;
  // The tooltip's status stays in the text even where the menu shows the Bluetooth line instead.
  const std::string status = status_line(in.last_status);
  notice.body = status;
  for (size_t i = 1; i < items.size(); ++i) {
    const MenuItem& item = items[i];
    if (item.separator) continue;
    if (item.grayed) {
      if (item.text != status) notice.body += "\n" + item.text;
    } else if (item.command != menu_none) {
      // An action has no check mark of its own: the label carries it.
      notice.actions.push_back({item.command, (item.checked ? "\u2713 " : "") + item.text});
    }
  }
  return notice;
}

std::string notice_action_key(uint32_t command) { return std::to_string(command); }

std::optional<uint32_t> notice_command(const MenuNotice& notice, std::string_view key) {
  for (const NoticeAction& action : notice.actions) {
    if (notice_action_key(action.command) == key) return action.command;
  }
  return std::nullopt;
}

}  // namespace korvel
