#pragma once
// Characters the keyboard layout lacks reach GNOME through the remote desktop
// session's clipboard: the text is put on it, the paste key pressed, the paste
// served, and the user's text clipboard put back. Bus-thread only, like the session.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/linux/dbus.h"

namespace korvel {

// mutter's remote desktop service and its sessions' interface on the session bus.
inline constexpr const char* kMutterRemoteDesktop = "org.gnome.Mutter.RemoteDesktop";
inline constexpr const char* kMutterRemoteSession = "org.gnome.Mutter.RemoteDesktop.Session";

class MutterClipboard {
 public:
  // Turns the session's clipboard on and follows it; the reason when mutter refuses.
  std::optional<std::string> enable(sd_bus* bus, const std::string& session);
  // Offers `text`, calls `press_paste`, serves `text` for `wait`, then offers the
  // user's text again. False when the clipboard is off.
  bool paste(sd_bus* bus, const std::string& text, const std::function<void()>& press_paste,
             std::chrono::milliseconds wait);

 private:
  static int owner_changed(sd_bus_message* signal, void* self, sd_bus_error*);
  static int transfer(sd_bus_message* signal, void* self, sd_bus_error*);
  bool offer(sd_bus* bus);
  std::optional<std::string> read_user_text(sd_bus* bus);

  std::string session_;
  dbus::SlotPtr owner_slot_;
  dbus::SlotPtr transfer_slot_;
  std::vector<std::string> offered_;  // the mime types of the owner, when it is not the session
  bool ours_ = false;
  std::optional<std::string> user_text_;  // the user's clipboard, offered by the session on their behalf
  std::string serving_;                   // what a paste gets now
};

}  // namespace korvel
