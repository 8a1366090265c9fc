"""The receiver's side of the big pointer on GNOME Shell, played by a test.

    fake_big_pointer.py ADDRESS [--no-name]

Connects to the session bus at ADDRESS, owns org.korvel.BigPointer there (unless
--no-name: then it is just another connection) and serves /org/korvel/BigPointer with the
method Resend. It prints "ready" once it owns the name, "resend" whenever Resend is called,
and "sent" after each signal that it emits. Each line on its standard input is a JSON list
[signal, type, arguments] to emit, e.g. ["State", "(biiybyiibd)", [true, 10, 20, 255, false,
0, 0, 0, true, 1.0]]; a string argument is hexadecimal bytes (an `ay`).
"""

import json
import sys

from gi.repository import Gio, GLib

NAME, PATH, INTERFACE = "org.korvel.BigPointer", "/org/korvel/BigPointer", "org.korvel.BigPointer1"
INTROSPECTION = f"""<node><interface name="{INTERFACE}"><method name="Resend"/></interface></node>"""


def say(word: str) -> None:
    print(word, flush=True)


def emit(connection: Gio.DBusConnection, line: str) -> None:
    signal, signature, arguments = json.loads(line)
    values = tuple(bytes.fromhex(a) if isinstance(a, str) else a for a in arguments)
    connection.emit_signal(None, PATH, INTERFACE, signal, GLib.Variant(signature, values))
    connection.flush_sync(None)
    say("sent")


def main() -> None:
    connection = Gio.DBusConnection.new_for_address_sync(
        sys.argv[1], Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    loop = GLib.MainLoop()

    def called(connection, sender, path, interface, method, parameters, invocation):
        say("resend")
        invocation.return_value(None)

    info = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION).interfaces[0]
    connection.register_object(PATH, info, called, None, None)

    def command(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        emit(connection, line)
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, command)
    if "--no-name" in sys.argv:
        say("ready")
    else:
        Gio.bus_own_name_on_connection(connection, NAME, Gio.BusNameOwnerFlags.NONE,
                                       lambda *_: say("ready"), lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
