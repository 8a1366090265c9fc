"""A stand-in for GNOME Shell on a private session bus (DBUS_SESSION_BUS_ADDRESS): it owns
org.gnome.Shell, answers org.gnome.Shell.Extensions GetExtensionInfo for big-pointer@korvel
as --extension says (missing: empty; off: state 2; on: state 1), and listens to every
org.korvel.BigPointer1 signal, whoever sends it, as the extension would before its checks.

Each event is one line on standard output:
    ready
    Sprite <sender> <owner> <width> <height> <pixels in hex>
    Dim <sender> <owner> <size> <pixels in hex>
    State <sender> <owner> <sprite> <x> <y> <alpha> <dim> <dim_alpha> <hole_x> <hole_y> <hide_cursor> <scale>
    resent                 Resend() was answered
<owner> is the unique name that owned org.korvel.BigPointer when the signal came ("-": none).
Commands, one a line on standard input:
    state <N>              ExtensionStateChanged(big-pointer@korvel, {"state": N})
    resend                 Resend() on org.korvel.BigPointer, as an extension enabled later does
"""

import argparse
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

SHELL = "org.gnome.Shell"
EXTENSIONS = "org.gnome.Shell.Extensions"
UUID = "big-pointer@korvel"
POINTER = "org.korvel.BigPointer"
POINTER_INTERFACE = "org.korvel.BigPointer1"
STATES = {"missing": None, "off": 2.0, "on": 1.0}


def say(line: str) -> None:
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def info(state) -> dict:
    if state is None:
        return dbus.Dictionary({}, signature="sv")
    return dbus.Dictionary({"uuid": UUID, "state": dbus.Double(state)}, signature="sv")


class Extensions(dbus.service.Object):
    def __init__(self, bus, state):
        super().__init__(bus, "/org/gnome/Shell")
        self.state = state

    @dbus.service.method(EXTENSIONS, in_signature="s", out_signature="a{sv}")
    def GetExtensionInfo(self, uuid):
        return info(self.state if uuid == UUID else None)

    @dbus.service.signal(EXTENSIONS, signature="sa{sv}")
    def ExtensionStateChanged(self, uuid, info):
        pass


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--extension", choices=STATES, default="on")
    args = parser.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    extensions = Extensions(bus, STATES[args.extension])
    extensions.name = dbus.service.BusName(SHELL, bus)  # owned while it lives

    def owner() -> str:
        try:
            return str(bus.get_name_owner(POINTER))
        except dbus.DBusException:
            return "-"

    def heard(*values, member=None, sender=None):
        fields = [(bytes(v).hex() or "-") if isinstance(v, dbus.Array) else str(float(v)) if isinstance(v, dbus.Double)
                  else str(int(v)) for v in values]
        say(" ".join([member, str(sender), owner(), *fields]))

    bus.add_signal_receiver(heard, dbus_interface=POINTER_INTERFACE, member_keyword="member",
                            sender_keyword="sender", byte_arrays=False)

    def run(line: str) -> None:
        verb, _, arg = line.strip().partition(" ")
        if verb == "state":
            extensions.state = float(arg)
            extensions.ExtensionStateChanged(UUID, info(float(arg)))
        elif verb == "resend":
            bus.get_object(POINTER, "/org/korvel/BigPointer", introspect=False).Resend(
                dbus_interface=POINTER_INTERFACE, reply_handler=lambda: say("resent"),
                error_handler=lambda e: say(f"resend-failed {e}"))

    pending = b""

    def command(fd, _condition) -> bool:
        # Read unbuffered: several commands may come at once.
        nonlocal pending
        data = os.read(fd, 4096)
        if not data:
            return False  # standard input closed: no more commands
        *lines, pending = (pending + data).split(b"\n")
        for line in lines:
            run(line.decode())
        return True
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, command)
    say("ready")
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
