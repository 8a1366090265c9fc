#include "tray/linux/color_scheme.h"

#include <cerrno>

namespace korvel {
namespace {

constexpr char portal_name[] = "org.freedesktop.portal.Desktop";
constexpr char portal_path[] = "/org/freedesktop/portal/desktop";
constexpr char settings_interface[] = "org.freedesktop.portal.Settings";
constexpr char appearance[] = "org.freedesktop.appearance";
constexpr char color_scheme_key[] = "color-scheme";

// The value sits in a variant, which Read (unlike SettingChanged) wraps in another.
int read_in_variants(sd_bus_message* m, uint32_t& value) {
  for (;;) {
    char type = 0;
    const char* contents = nullptr;
    int e = sd_bus_message_peek_type(m, &type, &contents);
    if (e <= 0) return e < 0 ? e : -EBADMSG;
    if (type != SD_BUS_TYPE_VARIANT) return sd_bus_message_read_basic(m, SD_BUS_TYPE_UINT32, &value);
    e = sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, contents);
    if (e < 0) return e;
  }
}

}  // namespace

ColorSchemeWatch::ColorSchemeWatch(sd_bus* bus, Changed changed) : changed_(std::move(changed)) {
  sd_bus_slot* slot = nullptr;
  if (sd_bus_add_match(bus, &slot,
                       "type='signal',sender='org.freedesktop.portal.Desktop',path='/org/freedesktop/portal/desktop',"
                       "interface='org.freedesktop.portal.Settings',member='SettingChanged',"
                       "arg0='org.freedesktop.appearance',arg1='color-scheme'",
                       &ColorSchemeWatch::setting_changed, this) >= 0) {
    match_.reset(slot);
  }
  // Asynchronous: starting the portal on demand can take a while, and the icon is up meanwhile.
  if (sd_bus_call_method_async(bus, &slot, portal_name, portal_path, settings_interface, "Read",
                               &ColorSchemeWatch::read_answered, this, "ss", appearance, color_scheme_key) >= 0) {
    pending_.reset(slot);
  }
}

void ColorSchemeWatch::heard(sd_bus_message* m) {
  uint32_t value = 0;
  if (read_in_variants(m, value) > 0) changed_(value);
}

int ColorSchemeWatch::read_answered(sd_bus_message* m, void* self, sd_bus_error*) {
  // An error (no portal, or one without the setting) leaves the default.
  if (!sd_bus_message_is_method_error(m, nullptr)) static_cast<ColorSchemeWatch*>(self)->heard(m);
  return 0;
}

int ColorSchemeWatch::setting_changed(sd_bus_message* m, void* self, sd_bus_error*) {
  if (sd_bus_message_skip(m, "ss") >= 0) static_cast<ColorSchemeWatch*>(self)->heard(m);
  return 0;
}

}  // namespace korvel
