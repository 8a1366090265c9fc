"""A stand-in for systemd-localed on a private bus: the system's keyboard setting.

    fake_localed.py ADDRESS LAYOUT

It owns org.freedesktop.locale1 on the bus at ADDRESS with X11Layout = LAYOUT, which
mutter takes as its keyboard layout when no desktop shell sets one.
"""

import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

INTERFACE = "org.freedesktop.locale1"


class Locale(dbus.service.Object):
    def __init__(self, bus, layout):
        super().__init__(bus, "/org/freedesktop/locale1")
        self.values = {"Locale": dbus.Array(["LANG=C.UTF-8"], signature="s"), "VConsoleKeymap": "",
                       "VConsoleKeymapToggle": "", "X11Layout": layout, "X11Model": "pc105", "X11Variant": "",
                       "X11Options": ""}

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.values[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.values if interface == INTERFACE else {}


def main() -> None:
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(sys.argv[1])
    keep = Locale(bus, sys.argv[2])
    bus.request_name(INTERFACE)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del keep


if __name__ == "__main__":
    main()
