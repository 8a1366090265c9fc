"""A stand-in for a desktop panel on a private session bus (DBUS_SESSION_BUS_ADDRESS):
a StatusNotifierWatcher and, with --notifications, a notification server.

Each event is one line on standard output:
    ready
    registered <service> <sender>
    refused <service>
    notify <summary>\t<body>
--refuse-first answers the first registration with an error.
"""

import argparse
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
NOTIFICATIONS = "org.freedesktop.Notifications"


def say(line: str) -> None:
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class Refused(dbus.DBusException):
    _dbus_error_name = WATCHER + ".Error.Refused"


class Watcher(dbus.service.Object):
    def __init__(self, bus, refuse_first: bool):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.refuse = refuse_first
        self.items = []

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        if self.refuse:
            self.refuse = False
            say(f"refused {service}")
            raise Refused("not today")
        self.items.append(str(service))
        say(f"registered {service} {sender}")

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
                "IsStatusNotifierHostRegistered": True, "ProtocolVersion": dbus.Int32(0)}


class Notifications(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/Notifications")

    @dbus.service.method(NOTIFICATIONS, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        say(f"notify {summary}\t{body}")
        return dbus.UInt32(1)

    @dbus.service.method(NOTIFICATIONS, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body"]


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--no-watcher", action="store_true")
    parser.add_argument("--notifications", action="store_true")
    parser.add_argument("--refuse-first", action="store_true")
    args = parser.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    keep = []
    if args.notifications:
        keep.append((dbus.service.BusName(NOTIFICATIONS, bus), Notifications(bus)))
    if not args.no_watcher:
        # The object first, then the name: a receiver that sees the name appear finds the method.
        watcher = Watcher(bus, args.refuse_first)
        keep.append((watcher, dbus.service.BusName(WATCHER, bus)))
    say("ready")
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
