#include "tray/tray_model.h"


namespace korvel {
std::u16string to_utf16(std::string_view s) {
  std::u16string out;
  size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    char32_t cp = 0xFFFD;
    size_t len = 1;
    size_t need = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
      cp = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
      need = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      need = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      need = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
      cp = 0xFFFD;
    }
    if (need > 0) {
      size_t k = 1;
      for (; k <= need && i + k < s.size(); ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) break;
        cp = (cp << 6) | (b & 0x3F);
      }
      if (k <= need) {
        cp = 0xFFFD;
        len = k;
      } else {
        len = need + 1;
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
      }
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string status_line(const std::optional<SessionSummary>& status) {
  if (!status) return "Waiting for your iPhone";
  if (status->sessions >= 2) return std::to_string(status->sessions) + " remotes connected";
  return status->any_wifi ? "Connected over Wi-Fi" : "Connected over Bluetooth";
}

std::string tooltip_text(const std::optional<SessionSummary>& status) {
  return "Korvel: " + status_line(status);
}

std::string balloon_text(std::string_view computer_name) {
  return "It waits here, by the clock. Open Korvel on your iPhone and choose " + std::string(computer_name) + ".";
}

std::u16string fixed_field(std::string_view utf8, size_t capacity) {
  std::u16string text = to_utf16(utf8);
  const size_t room = capacity > 0 ? capacity - 1 : 0;
  if (text.size() > room) {
    size_t cut = room;
    if (cut > 0 && text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;
    text.resize(cut);
  }
  return text;
}

std::vector<MenuItem> menu_items(const MenuInputs& in) {
  std::vector<MenuItem> items;
  const auto text = [&](std::string s, bool grayed, uint32_t command, bool checked = false) {
    items.push_back(MenuItem{false, std::move(s), grayed, checked, command});
  };
  const auto separator = [&] { items.push_back(MenuItem{true, {}, false, false, menu_none}); };

  text("Korvel on " + in.computer_name, true, menu_none);
  text(in.bluetooth_problem ? "Bluetooth is off: nothing can pair" : status_line(in.last_status), true, menu_none);
  separator();
  text("Start at sign-in", false, menu_start_at_sign_in, in.start_at_sign_in);
  if (in.gamepad_ready) {
    text("Gamepad: ready", true, menu_none);
  } else if (in.installer_present || in.packaged) {
    text("Install the gamepad driver\u2026", false, menu_install_driver);
  }
  text("Open the log", false, menu_open_log);
  text("Help", false, menu_help);
  separator();
  text("Quit Korvel", false, menu_quit);
  return items;
}

bool should_probe_driver(bool gamepad_ready, const std::optional<SessionSummary>& last_status) {
  return !gamepad_ready && !last_status;
}

}  // namespace korvel
