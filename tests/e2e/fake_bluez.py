"""A stand-in for bluetoothd on a private bus, for the receiver's Bluetooth channel on Linux.

    fake_bluez.py ADDRESS MODE

It owns org.bluez on the bus at ADDRESS and plays one adapter, hci0, as MODE says:
  ok          powered, with GattManager1 and LEAdvertisingManager1
  no-adapter  no adapter at all
  off         hci0 is switched off
  refuse      RegisterApplication fails with org.bluez.Error.AlreadyExists
  silent      never answers GetManagedObjects

Like BlueZ it reads the application's objects (GetManagedObjects) before it answers
RegisterApplication, and the advertisement's properties before it answers
RegisterAdvertisement. What it found is kept for the test, which drives it through
org.korvel.FakeBluez at /fake (the methods below): reads, writes and subscriptions go
to the receiver's objects from this connection, so they come from org.bluez. Like
BlueZ it can also drop what it holds: release the advertisement, or lose the adapter
and find it again.
"""

import json
import sys

import dbus
import dbus.lowlevel
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

ADAPTER = "/org/bluez/hci0"
CONTROL = "org.korvel.FakeBluez"
CHARACTERISTIC = "org.bluez.GattCharacteristic1"


def plain(value):
    """D-Bus values as JSON-friendly Python values."""
    if isinstance(value, (dbus.Array, list)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.UInt16, dbus.Int16, dbus.UInt32, dbus.Int32, dbus.UInt64, dbus.Int64)):
        return int(value)
    return str(value)


class FakeBluez(dbus.service.Object):
    def __init__(self, bus, mode):
        super().__init__(bus, "/")
        self.bus = bus
        self.mode = mode
        self.app = None  # (sender, application path)
        self.tree = None
        self.advertisement = None
        self.advertisement_at = None  # (sender, path)
        self.registrations = {"applications": 0, "advertisements": 0}
        self.adapter_present = mode != "no-adapter"
        self.adapter = Adapter(bus, self)
        self.control = Control(bus, self)

    # --- what bluetoothd offers -----------------------------------------------

    @dbus.service.method("org.freedesktop.DBus.ObjectManager", out_signature="a{oa{sa{sv}}}",
                         async_callbacks=("ok", "fail"))
    def GetManagedObjects(self, ok=None, fail=None):
        if self.mode == "silent":
            return  # never answers
        if not self.adapter_present:
            ok(dbus.Dictionary({}, signature="oa{sa{sv}}"))
            return
        ok({dbus.ObjectPath(ADAPTER): self.adapter_interfaces()})

    def adapter_interfaces(self):
        return {
            "org.bluez.Adapter1": {"Address": "00:11:22:33:44:55", "Powered": self.mode != "off"},
            "org.bluez.GattManager1": dbus.Dictionary({}, signature="sv"),
            "org.bluez.LEAdvertisingManager1": dbus.Dictionary({}, signature="sv"),
        }

    def characteristic(self, uuid):
        for path, interfaces in (self.tree or {}).items():
            if interfaces.get(CHARACTERISTIC, {}).get("UUID") == uuid:
                return self.bus.get_object(self.app[0], path, introspect=False)
        raise dbus.DBusException("no characteristic " + uuid, name="org.korvel.Fake.Missing")


class Adapter(dbus.service.Object):
    """hci0: where applications and advertisements are registered."""

    def __init__(self, bus, fake):
        super().__init__(bus, ADAPTER)
        self.bus = bus
        self.fake = fake

    @dbus.service.method("org.bluez.GattManager1", in_signature="oa{sv}", sender_keyword="sender",
                         async_callbacks=("ok", "fail"))
    def RegisterApplication(self, path, options, sender=None, ok=None, fail=None):
        if not self.fake.adapter_present:
            fail(gone())
            return
        if self.fake.mode == "refuse":
            fail(dbus.DBusException("Already Exists", name="org.bluez.Error.AlreadyExists"))
            return
        # BlueZ reads the tree before it answers: the receiver must be serving by now.
        objects = self.bus.get_object(sender, path, introspect=False)
        tree = objects.GetManagedObjects(dbus_interface="org.freedesktop.DBus.ObjectManager", timeout=5)
        self.fake.tree = plain(tree)
        self.fake.app = (sender, str(path))
        self.fake.registrations["applications"] += 1
        ok()

    @dbus.service.method("org.bluez.LEAdvertisingManager1", in_signature="oa{sv}", sender_keyword="sender",
                         async_callbacks=("ok", "fail"))
    def RegisterAdvertisement(self, path, options, sender=None, ok=None, fail=None):
        if not self.fake.adapter_present:
            fail(gone())
            return
        advertisement = self.bus.get_object(sender, path, introspect=False)
        self.fake.advertisement = plain(advertisement.GetAll(
            "org.bluez.LEAdvertisement1", dbus_interface="org.freedesktop.DBus.Properties", timeout=5))
        self.fake.advertisement_at = (sender, str(path))
        self.fake.registrations["advertisements"] += 1
        ok()


def gone():
    """What the bus answers for an object that no longer exists."""
    return dbus.DBusException("no such object", name="org.freedesktop.DBus.Error.UnknownObject")


class Control(dbus.service.Object):
    """What the test asks of the fake."""

    def __init__(self, bus, fake):
        super().__init__(bus, "/fake")
        self.fake = fake

    @dbus.service.method(CONTROL, out_signature="s")
    def Found(self):
        return json.dumps({"tree": self.fake.tree, "advertisement": self.fake.advertisement,
                           "application": self.fake.app, "registrations": self.fake.registrations})

    @dbus.service.method(CONTROL, in_signature="sa{sv}", out_signature="say")
    def Read(self, uuid, options):
        try:
            value = self.fake.characteristic(uuid).ReadValue(options, dbus_interface=CHARACTERISTIC, timeout=5,
                                                              byte_arrays=True)
            return "", dbus.ByteArray(bytes(value))
        except dbus.DBusException as e:
            return e.get_dbus_name(), dbus.ByteArray(b"")

    @dbus.service.method(CONTROL, in_signature="sbaya{sv}", out_signature="s")
    def Write(self, uuid, wait, value, options):
        """Writes a value; the answer is "" for a reply, an error name, or "no reply" after a second."""
        target = self.fake.characteristic(uuid)
        if not wait:  # as BlueZ sends a write without response: no reply expected
            target.WriteValue(dbus.ByteArray(bytes(value)), options, dbus_interface=CHARACTERISTIC,
                              ignore_reply=True)
            return ""
        try:
            target.WriteValue(dbus.ByteArray(bytes(value)), options, dbus_interface=CHARACTERISTIC, timeout=1)
            return ""
        except dbus.DBusException as e:
            name = e.get_dbus_name()
            return "no reply" if name == "org.freedesktop.DBus.Error.NoReply" else name

    @dbus.service.method(CONTROL, in_signature="ss", out_signature="s")
    def WrongSignature(self, uuid, member):
        """Calls a characteristic's method with a lone string instead of its arguments."""
        try:
            getattr(self.fake.characteristic(uuid), member)("x", dbus_interface=CHARACTERISTIC, timeout=5)
            return ""
        except dbus.DBusException as e:
            return e.get_dbus_name()

    @dbus.service.method(CONTROL, in_signature="sb", out_signature="s")
    def Notify(self, uuid, start):
        """StartNotify or StopNotify, as BlueZ calls them for the first and the last subscriber."""
        try:
            target = self.fake.characteristic(uuid)
            getattr(target, "StartNotify" if start else "StopNotify")(dbus_interface=CHARACTERISTIC, timeout=5)
            return ""
        except dbus.DBusException as e:
            return e.get_dbus_name()

    @dbus.service.method(CONTROL)
    def Release(self):
        """Drops the advertisement, as BlueZ does when the adapter resets or goes."""
        sender, path = self.fake.advertisement_at
        self.fake.advertisement_at = None
        self.fake.bus.get_object(sender, path, introspect=False).Release(
            dbus_interface="org.bluez.LEAdvertisement1", timeout=5)

    @dbus.service.method(CONTROL, in_signature="b")
    def Adapter(self, present):
        """The adapter goes away or comes back, as a dongle does. Going, like BlueZ, it
        refuses registrations from then on, releases the advertisement, then drops the
        application and tells that the adapter's objects are gone."""
        self.fake.adapter_present = present
        if not present and self.fake.advertisement_at:
            self.Release()
        if present:
            signal = dbus.lowlevel.SignalMessage("/", "org.freedesktop.DBus.ObjectManager", "InterfacesAdded")
            signal.append(dbus.ObjectPath(ADAPTER), dbus.Dictionary(self.fake.adapter_interfaces(), signature="sa{sv}"))
        else:
            self.fake.app = self.fake.tree = self.fake.advertisement_at = None
            signal = dbus.lowlevel.SignalMessage("/", "org.freedesktop.DBus.ObjectManager", "InterfacesRemoved")
            signal.append(dbus.ObjectPath(ADAPTER), dbus.Array(
                ["org.bluez.Adapter1", "org.bluez.GattManager1", "org.bluez.LEAdvertisingManager1"], signature="s"))
        self.fake.bus.send_message(signal)

    @dbus.service.method(CONTROL)
    def PowerOn(self):
        """Switches hci0 on, as the desktop's Bluetooth switch does."""
        self.fake.mode = "ok"
        signal = dbus.lowlevel.SignalMessage(ADAPTER, "org.freedesktop.DBus.Properties", "PropertiesChanged")
        signal.append("org.bluez.Adapter1", dbus.Dictionary({"Powered": dbus.Boolean(True)}, signature="sv"),
                      dbus.Array([], signature="s"))
        self.fake.bus.send_message(signal)

    @dbus.service.method(CONTROL, in_signature="o")
    def Disconnect(self, device):
        self.fake.bus.send_message(properties_changed(device))

    @dbus.service.method(CONTROL, in_signature="o")
    def Remove(self, device):
        signal = dbus.lowlevel.SignalMessage("/", "org.freedesktop.DBus.ObjectManager", "InterfacesRemoved")
        signal.append(dbus.ObjectPath(device), dbus.Array(["org.bluez.Device1", "org.freedesktop.DBus.Properties"],
                                                          signature="s"))
        self.fake.bus.send_message(signal)


def properties_changed(device):
    signal = dbus.lowlevel.SignalMessage(device, "org.freedesktop.DBus.Properties", "PropertiesChanged")
    signal.append("org.bluez.Device1", dbus.Dictionary({"Connected": dbus.Boolean(False)}, signature="sv"),
                  dbus.Array([], signature="s"))
    return signal


def main():
    address, mode = sys.argv[1], sys.argv[2]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    FakeBluez(bus, mode)
    # The name last: once it is owned, everything above is ready.
    name = dbus.service.BusName("org.bluez", bus)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    main()
