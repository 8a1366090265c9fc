"""A stand-in for a desktop panel on a private session bus (DBUS_SESSION_BUS_ADDRESS):
a StatusNotifierWatcher and host, with --notifications a notification server, and with
--color-scheme N the settings portal reporting that org.freedesktop.appearance color-scheme.

Each event is one line on standard output:
    ready
    registered <service> <sender>
    refused <service>
    new-icon                  the last registered item sent NewIcon
    called <Method>           the item answered the call
    notify <summary>\t<body>  (line breaks in the body written as \n)
    notified <JSON of id, replaces, summary, body and actions as [key, label] pairs>
    closed <id>
Commands, one a line on standard input, act as a panel and its desktop do:
    call <Method>             <Method>(0, 0) on the last registered item, as swaybar on a click
    invoke <key>              ActionInvoked of the last notification, as a click on its button
    color-scheme <N>          the portal's value changes (SettingChanged)
--refuse-first answers the first registration with an error.
"""

import argparse
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
NOTIFICATIONS = "org.freedesktop.Notifications"
PORTAL = "org.freedesktop.portal.Desktop"
SETTINGS = "org.freedesktop.portal.Settings"


def say(line: str) -> None:
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class Refused(dbus.DBusException):
    _dbus_error_name = WATCHER + ".Error.Refused"


class NotFound(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.portal.Error.NotFound"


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
        self.last = str(sender)
        # As a host does: the icon is read again on NewIcon.
        self.connection.add_signal_receiver(lambda: say("new-icon"), "NewIcon", ITEM, sender, "/StatusNotifierItem")
        say(f"registered {service} {sender}")

    def call(self, method: str) -> None:
        item = self.connection.get_object(self.last, "/StatusNotifierItem")
        item.get_dbus_method(method, ITEM)(dbus.Int32(0), dbus.Int32(0), reply_handler=lambda: say(f"called {method}"),
                                           error_handler=lambda e: say(f"call-failed {method} {e}"))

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
        self.last = 0

    @dbus.service.method(NOTIFICATIONS, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        body = str(body)
        say(f"notify {summary}\t{body.replace(chr(10), chr(92) + 'n')}")
        self.last = int(replaces) or self.last + 1
        pairs = [[str(k), str(v)] for k, v in zip(actions[0::2], actions[1::2])]
        say("notified " + json.dumps({"id": self.last, "replaces": int(replaces), "summary": str(summary),
                                      "body": body, "actions": pairs}))
        return dbus.UInt32(self.last)

    @dbus.service.method(NOTIFICATIONS, in_signature="u", out_signature="")
    def CloseNotification(self, notification):
        say(f"closed {notification}")

    @dbus.service.method(NOTIFICATIONS, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body", "actions"]

    @dbus.service.signal(NOTIFICATIONS, signature="us")
    def ActionInvoked(self, notification, key):
        pass


class Portal(dbus.service.Object):
    """The settings portal with one setting: org.freedesktop.appearance color-scheme."""

    def __init__(self, bus, color_scheme: int):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.color_scheme = color_scheme

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        if (namespace, key) != ("org.freedesktop.appearance", "color-scheme"):
            raise NotFound("no such setting")
        # Read's answer is the value's variant in a variant.
        return dbus.UInt32(self.color_scheme, variant_level=2)

    @dbus.service.signal(SETTINGS, signature="ssv")
    def SettingChanged(self, namespace, key, value):
        pass

    def change(self, color_scheme: int) -> None:
        self.color_scheme = color_scheme
        self.SettingChanged("org.freedesktop.appearance", "color-scheme", dbus.UInt32(color_scheme, variant_level=1))


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--no-watcher", action="store_true")
    parser.add_argument("--notifications", action="store_true")
    parser.add_argument("--refuse-first", action="store_true")
    parser.add_argument("--color-scheme", type=int)
    args = parser.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    keep = []
    notifications = watcher = portal = None
    if args.notifications:
        notifications = Notifications(bus)
        keep.append(dbus.service.BusName(NOTIFICATIONS, bus))
    if args.color_scheme is not None:
        portal = Portal(bus, args.color_scheme)
        keep.append(dbus.service.BusName(PORTAL, bus))
    if not args.no_watcher:
        # The object first, then the name: a receiver that sees the name appear finds the method.
        watcher = Watcher(bus, args.refuse_first)
        keep.append(dbus.service.BusName(WATCHER, bus))

    def command(source, _condition) -> bool:
        line = source.readline()
        if not line:
            return False  # standard input closed: no more commands
        verb, _, arg = line.strip().partition(" ")
        if verb == "call":
            watcher.call(arg)
        elif verb == "invoke":
            notifications.ActionInvoked(dbus.UInt32(notifications.last), arg)
        elif verb == "color-scheme":
            portal.change(int(arg))
        return True
    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    say("ready")
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
