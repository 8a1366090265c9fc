/*
 * Parses the reply to mutter's GetCurrentState into a DisplayConfig and derives each connector's
 * stream scale. read_display_config reads the serial, the monitors array through read_monitor, the
 * logical monitors through read_logical_monitor, then the properties for layout-mode. It stops at
 * the first negative sd-bus result and returns none. Vendor, product, serial, mode ids and the
 * other dictionaries are read or skipped only to move the read position on.
 */
#include "base/linux/display_config.h"

#include <cmath>

#include "base/linux/dbus.h"

namespace korvel {
namespace {

// One monitor: ((connector, vendor, product, serial), modes a(siiddada{sv}), properties a{sv}).
int read_monitor(sd_bus_message* m, DisplayMonitor& out) {
  const char *connector = nullptr, *vendor = nullptr, *product = nullptr, *serial = nullptr;
  int r = sd_bus_message_read(m, "(ssss)", &connector, &vendor, &product, &serial);
  if (r < 0) return r;
  out.connector = connector;
  if ((r = sd_bus_message_enter_container(m, 'a', "(siiddada{sv})")) < 0) return r;
  // Entering returns 0 at the end of the modes array.
  while ((r = sd_bus_message_enter_container(m, 'r', "siiddada{sv}")) > 0) {
    const char* id = nullptr;
    int32_t width = 0, height = 0;
    double refresh = 0, preferred_scale = 0;
    // sd-bus reads a 'b' into an int, so the flag is an int.
    int current = 0;
    if ((r = sd_bus_message_read(m, "siidd", &id, &width, &height, &refresh, &preferred_scale)) < 0) return r;
    if ((r = sd_bus_message_skip(m, "ad")) < 0) return r;
    r = dbus::read_dictionary(m, [&](std::string_view key, sd_bus_message* v) {
      // Only a true is-current records a size, so a monitor with no current mode keeps 0 x 0; if
      // several are marked current, the last one wins.
      return key == "is-current" && dbus::read_variant(v, "b", current);
    });
    if (r < 0) return r;
    if (current) out.mode_width = width, out.mode_height = height;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
  }
  // A finished loop leaves r at 0, and the array is then exited; a negative r is returned as it
  // is.
  if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
  return sd_bus_message_skip(m, "a{sv}");
}

// One logical monitor: (x, y, scale, transform, primary, monitors a(ssss), properties a{sv}).
int read_logical_monitor(sd_bus_message* m, DisplayLogicalMonitor& out) {
  int primary = 0;
  int r = sd_bus_message_read(m, "iidub", &out.x, &out.y, &out.scale, &out.transform, &primary);
  if (r < 0 || (r = sd_bus_message_enter_container(m, 'a', "(ssss)")) < 0) return r;
  const char *connector = nullptr, *vendor = nullptr, *product = nullptr, *serial = nullptr;
  // Reading returns 0 once the connectors array is exhausted.
  while ((r = sd_bus_message_read(m, "(ssss)", &connector, &vendor, &product, &serial)) > 0) {
    out.connectors.emplace_back(connector);
  }
  if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
  return sd_bus_message_skip(m, "a{sv}");
}

}  // namespace

std::optional<DisplayConfig> read_display_config(sd_bus_message* reply) {
  DisplayConfig out;
  // The serial is read only to reach the arrays and is then dropped.
  uint32_t serial = 0;
  int r = sd_bus_message_read(reply, "u", &serial);
  if (r >= 0) r = sd_bus_message_enter_container(reply, 'a', "((ssss)a(siiddada{sv})a{sv})");
  while (r >= 0 && (r = sd_bus_message_enter_container(reply, 'r', "(ssss)a(siiddada{sv})a{sv}")) > 0) {
    r = read_monitor(reply, out.monitors.emplace_back());
    if (r >= 0) r = sd_bus_message_exit_container(reply);
  }
  if (r >= 0) r = sd_bus_message_exit_container(reply);
  if (r >= 0) r = sd_bus_message_enter_container(reply, 'a', "(iiduba(ssss)a{sv})");
  while (r >= 0 && (r = sd_bus_message_enter_container(reply, 'r', "iiduba(ssss)a{sv}")) > 0) {
    r = read_logical_monitor(reply, out.logical_monitors.emplace_back());
    if (r >= 0) r = sd_bus_message_exit_container(reply);
  }
  if (r >= 0) r = sd_bus_message_exit_container(reply);
  // Only 1 means the logical layout; a missing key keeps 2, and any value but 1 counts as
  // physical.
  uint32_t layout_mode = 2;  // physical, when the answer doesn't say
  if (r >= 0) r = dbus::read_dictionary(reply, [&](std::string_view key, sd_bus_message* v) {
    return key == "layout-mode" && dbus::read_variant(v, "u", layout_mode);
  });
  if (r < 0) return std::nullopt;
  out.physical_layout = layout_mode != 1;
  return out;
}

double stream_scale(const DisplayConfig& config, std::string_view connector) {
  // In the physical layout, layout pixels already are device pixels.
  if (config.physical_layout) return 1.0;
  for (const DisplayLogicalMonitor& logical : config.logical_monitors) {
    for (const std::string& c : logical.connectors) {
      // The first logical monitor that lists the connector decides: scale 2.0 gives 2.0, while 0,
      // a negative or a non-finite scale gives 1.0.
      if (c == connector) return std::isfinite(logical.scale) && logical.scale > 0 ? logical.scale : 1.0;
    }
  }
  return 1.0;
}

}  // namespace korvel
