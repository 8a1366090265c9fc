/*
 * Shows the menu as a desktop notification and runs the command of whichever action the user
 * picks. show stores the notice, sends it naming id_ as the notification to replace, and keeps the
 * id the server answers with. The ActionInvoked handler acts only for that id.
 */
#include "tray/linux/menu_notification.h"

#include "base/linux/desktop_notification.h"

namespace korvel {

MenuNotification::MenuNotification(sd_bus* bus, Act act) : bus_(bus), act_(std::move(act)) {
  // Only the notification server's own signals: the bus checks the sender.
  sd_bus_slot* slot = nullptr;
  if (sd_bus_add_match(bus_, &slot,
                       "type='signal',sender='org.freedesktop.Notifications',path='/org/freedesktop/Notifications',"
                       "interface='org.freedesktop.Notifications',member='ActionInvoked'",
                       &MenuNotification::action_invoked, this) >= 0) {
    match_.reset(slot);
  }
}

void MenuNotification::show(MenuNotice notice) {
  notice_ = std::move(notice);
  // id_ goes in as the notification to replace; it is 0 before the first showing.
  Notification n{"Tray", notice_.summary, notice_.body, {}, id_};
  for (const NoticeAction& action : notice_.actions) {
    n.actions.emplace_back(notice_action_key(action.command), action.label);
  }
  // The tray lives as long as the process, so the answer finds it.
  send_notification(bus_, n, [this](uint32_t id) { id_ = id; });
}

void MenuNotification::close() {
  if (id_ != 0) close_notification(bus_, id_);
}

int MenuNotification::action_invoked(sd_bus_message* m, void* self, sd_bus_error*) {
  auto* notification = static_cast<MenuNotification*>(self);
  uint32_t id = 0;
  const char* key = nullptr;
  // Ignores signals for other notifications, and every signal while id_ is still 0. A key that
  // matches no command does nothing.
  if (sd_bus_message_read(m, "us", &id, &key) < 0 || id == 0 || id != notification->id_) return 0;
  if (const auto command = notice_command(notification->notice_, key)) notification->act_(*command);
  return 0;
}

}  // namespace korvel
