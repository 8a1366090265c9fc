"""The Bluetooth channel on Linux, against a fake org.bluez (fake_bluez.py) on a private bus:
the published tree and advertisement, reads of the record, writes from two devices, links
that end, BlueZ dropping the service and taking it again, malformed calls, and every way
the start can fail."""

import json
import re
import struct
import subprocess
import sys
import time
from pathlib import Path

import pytest

import korvel_remote as kr
from conftest import available

dbus = pytest.importorskip("dbus")

HERE = Path(__file__).resolve().parent
PYTHON = "/usr/bin/python3" if Path("/usr/bin/python3").exists() else sys.executable
CONTROL = "org.korvel.FakeBluez"
SERVICE = "6b1e0001-9f4c-4c2a-9b8e-3d2a1c0f5e01"
FRAMES = "6b1e0002-9f4c-4c2a-9b8e-3d2a1c0f5e01"
LINK = "6b1e0003-9f4c-4c2a-9b8e-3d2a1c0f5e01"
INFO = "6b1e0004-9f4c-4c2a-9b8e-3d2a1c0f5e01"
PHONE = "/org/bluez/hci0/dev_AA_AA_AA_AA_AA_01"
WATCH = "/org/bluez/hci0/dev_BB_BB_BB_BB_BB_02"
START_FAILED = r"^Nothing can pair until it is\. Still listening on Wi-Fi\.$"


@pytest.fixture
def bus():
    """A private dbus-daemon standing in for the system bus; its address."""
    if available("native"):
        pytest.skip(available("native"))
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        yield daemon.stdout.readline().strip()
    finally:
        daemon.terminate()
        daemon.wait(10)


@pytest.fixture
def fake_bluez(bus):
    """start(mode) runs fake_bluez.py on the bus and gives its control object;
    start.stop() ends the last one started, as bluetoothd stopping would."""
    started = []

    def start(mode):
        fake = subprocess.Popen([PYTHON, str(HERE / "fake_bluez.py"), bus, mode], stdout=subprocess.PIPE, text=True)
        started.append(fake)
        assert fake.stdout.readline().strip() == "ready"
        return dbus.bus.BusConnection(bus).get_object("org.bluez", "/fake", introspect=False)

    def stop():
        started[-1].terminate()
        started[-1].wait(10)

    start.stop = stop
    yield start
    for fake in started:
        fake.terminate()
        fake.wait(10)


def options(**values):
    return dbus.Dictionary(values, signature="sv")


def write_options(device, kind="request"):
    return options(type=kind, device=dbus.ObjectPath(device), offset=dbus.UInt16(0), mtu=dbus.UInt16(185),
                   link="LE")


class BluetoothRemote:
    """A remote that writes unsealed frames to the frames characteristic from one device."""

    def __init__(self, fake, device, session_id):
        self.fake, self.device, self.session_id = fake, device, session_id
        self.seq = 0

    def send(self, payloads, kind="request"):
        events = []
        for p in payloads:
            self.seq += 1
            events.append(kr.Event(self.seq, p))
        self.seq += 1
        frame = kr.build_frame(self.session_id, self.seq, events=events)
        return self.fake.Write(FRAMES, kind != "command", dbus.ByteArray(frame), write_options(self.device, kind),
                               dbus_interface=CONTROL)


def read(fake, offset, **more):
    error, value = fake.Read(INFO, options(offset=dbus.UInt16(offset), device=dbus.ObjectPath(PHONE), **more),
                             dbus_interface=CONTROL, byte_arrays=True)
    return str(error), bytes(value)


def test_published_tree_reads_writes_and_a_link_that_ends(start, bus, fake_bluez):
    fake = fake_bluez("ok")
    r = start("native", ["--print", "--no-tray"], env={"DBUS_SYSTEM_BUS_ADDRESS": bus, "COMPUTERNAME": "DESK"})
    r.wait_for(r"^Advertising over Bluetooth\. Open Korvel on your iPhone or Apple Watch\.$", 15)
    assert not r.has_line("Bluetooth is not available")

    found = json.loads(str(fake.Found(dbus_interface=CONTROL)))
    services = {p: i["org.bluez.GattService1"] for p, i in found["tree"].items() if "org.bluez.GattService1" in i}
    assert list(services.values()) == [{"UUID": SERVICE, "Primary": True}]
    characteristics = sorted((i["org.bluez.GattCharacteristic1"] for i in found["tree"].values()
                              if "org.bluez.GattCharacteristic1" in i), key=lambda c: c["UUID"])
    assert [(c["UUID"], c["Service"], c["Flags"]) for c in characteristics] == [
        (FRAMES, *services, ["write", "write-without-response", "encrypt-authenticated-write"]),
        (LINK, *services, ["notify", "encrypt-authenticated-notify"]),
        (INFO, *services, ["read", "encrypt-authenticated-read"]),
    ]
    assert found["advertisement"] == {"Type": "peripheral", "ServiceUUIDs": [SERVICE], "LocalName": "DESK",
                                      "Discoverable": True}

    # The record, and the offset rule.
    error, record = read(fake, 0)
    assert error == ""
    assert record[:2] == b"\x02\x02" and record[2] & 0xFA == 0x02
    assert struct.unpack_from("<H", record, 3)[0] == r.port
    assert record[5:37] == r.key
    count = record[37]
    assert 0 < count <= 8 and record[38 + 4 * count:] == b"DESK"
    for offset in (22, 50, len(record), len(record) + 1, 600):
        assert read(fake, offset) == ("", record[offset:]), offset

    # Two devices, two remotes; the later Hello steers.
    phone = BluetoothRemote(fake, PHONE, 0x0B1E0001)
    watch = BluetoothRemote(fake, WATCH, 0x0B1E0002)
    assert phone.send([kr.hello("Phone", "iPhone"), kr.click()]) == ""
    r.wait_lines([r"^session 0b1e0001: new, over Bluetooth$", r"^session 0b1e0001: Phone \(iPhone\) connected",
                  r"^button left down$", r"^button left up$"])
    assert watch.send([kr.hello("Wrist", "Apple Watch")], kind="command") == ""
    r.wait_for(r"^session 0b1e0002: Wrist \(Apple Watch\) connected and steers$")
    # A write without response is taken, and left unanswered even when a reply is awaited.
    frame = kr.build_frame(watch.session_id, 50, events=[kr.Event(50, kr.key(kr.KEY_RIGHT, True))])
    assert fake.Write(FRAMES, True, dbus.ByteArray(frame), write_options(WATCH, "command"),
                      dbus_interface=CONTROL) == "no reply"
    r.wait_for(r"^key 124 down$")
    watch.seq = 50

    # The phone's link ends: only its session goes, and the watch still steers.
    r.mark()
    fake.Disconnect(PHONE, dbus_interface=CONTROL)
    r.wait_for(r"^session 0b1e0001: gone \(Bluetooth link closed\)$")
    watch.send([kr.key(kr.KEY_RIGHT, False), kr.click(right=True)])
    r.wait_lines([r"^key 124 up$", r"^button right down$"])
    assert not r.has_line("session 0b1e0002: gone")

    # A device that goes away altogether ends its sessions too.
    r.mark()
    fake.Remove(WATCH, dbus_interface=CONTROL)
    r.wait_for(r"^session 0b1e0002: gone \(Bluetooth link closed\)$")

    # Wi-Fi works beside it all.
    with r.remote() as remote:
        assert remote.send_events([kr.hello("Desk", "Watch")]) is not None


def test_the_last_subscriber_leaving_ends_every_bluetooth_session(start, bus, fake_bluez):
    fake = fake_bluez("ok")
    r = start("native", ["--print", "--no-tray"], env={"DBUS_SYSTEM_BUS_ADDRESS": bus})
    r.wait_for(r"^Advertising over Bluetooth\.", 15)
    phone = BluetoothRemote(fake, PHONE, 0x0B1E0011)
    watch = BluetoothRemote(fake, WATCH, 0x0B1E0012)
    assert fake.Notify(LINK, True, dbus_interface=CONTROL) == ""
    assert phone.send([kr.hello("Phone", "iPhone")]) == ""
    assert watch.send([kr.hello("Wrist", "Apple Watch")]) == ""
    with r.remote() as remote:
        assert remote.send_events([kr.hello("Desk", "Watch")]) is not None
        r.wait_for(rf"^session {remote.session_id:08x}: Desk \(Watch\) connected and steers$")
        r.mark()
        # BlueZ calls StopNotify only when the last subscriber leaves, naming no device,
        # while the phones may stay connected.
        assert fake.Notify(LINK, False, dbus_interface=CONTROL) == ""
        r.wait_lines([r"^session 0b1e0011: gone \(Bluetooth link closed\)$",
                      r"^session 0b1e0012: gone \(Bluetooth link closed\)$"])
        time.sleep(0.3)
        assert not r.has_line(rf"^session {remote.session_id:08x}: gone"), "the Wi-Fi session ended too"
        # A phone that writes again is a new session, and it acts.
        assert phone.send([kr.hello("Phone", "iPhone"), kr.click()]) == ""
        r.wait_lines([r"^session 0b1e0011: new, over Bluetooth$", r"^button left down$"])


def test_bluez_dropping_the_service_gets_it_registered_again(start, bus, fake_bluez):
    fake = fake_bluez("ok")
    r = start("native", ["--print", "--no-tray"], env={"DBUS_SYSTEM_BUS_ADDRESS": bus, "COMPUTERNAME": "DESK"})
    r.wait_for(r"^Advertising over Bluetooth\.", 15)
    lost = r"^Bluetooth: lost \({}\)\.$"
    again = r"^Bluetooth: registered again on hci0\.$"

    def registrations(control):
        return json.loads(str(control.Found(dbus_interface=CONTROL)))["registrations"]

    # BlueZ releases the advertisement (an adapter reset): it is registered again alone.
    r.mark()
    fake.Release(dbus_interface=CONTROL)
    r.wait_lines([lost.format("BlueZ released the advertisement"), again])
    assert registrations(fake) == {"applications": 1, "advertisements": 2}

    # The adapter goes (the advertisement released first) and comes back, as a dongle
    # plugged in again: both are registered again.
    r.mark()
    fake.Adapter(False, dbus_interface=CONTROL)
    r.wait_for(lost.format("BlueZ released the advertisement"))
    fake.Adapter(True, dbus_interface=CONTROL)
    r.wait_for(again)
    assert registrations(fake) == {"applications": 2, "advertisements": 3}

    # bluetoothd restarts: the sessions of its links end, and the new one gets everything.
    phone = BluetoothRemote(fake, PHONE, 0x0B1E0021)
    assert phone.send([kr.hello("Phone", "iPhone")]) == ""
    r.wait_for(r"^session 0b1e0021: Phone \(iPhone\) connected")
    r.mark()
    fake_bluez.stop()
    r.wait_lines([lost.format("BlueZ left the system bus"), r"^session 0b1e0021: gone \(Bluetooth link closed\)$"])
    fake = fake_bluez("ok")
    r.wait_for(again, 15)
    found = json.loads(str(fake.Found(dbus_interface=CONTROL)))
    assert found["registrations"] == {"applications": 1, "advertisements": 1}
    assert found["advertisement"]["LocalName"] == "DESK"
    # A remote's write through the new bluetoothd acts again.
    phone = BluetoothRemote(fake, PHONE, 0x0B1E0022)
    assert phone.send([kr.hello("Phone", "iPhone"), kr.click()]) == ""
    r.wait_lines([r"^session 0b1e0022: Phone \(iPhone\) connected", r"^button left down$"])
    # One line each way, and no failed attempt on the way.
    assert [line for line in r.lines() if line.startswith("Bluetooth:")] == [
        "Bluetooth: lost (BlueZ released the advertisement).", "Bluetooth: registered again on hci0.",
        "Bluetooth: lost (BlueZ released the advertisement).", "Bluetooth: registered again on hci0.",
        "Bluetooth: lost (BlueZ left the system bus).", "Bluetooth: registered again on hci0."]


def test_malformed_calls_get_errors_and_change_nothing(start, bus, fake_bluez):
    fake = fake_bluez("ok")
    r = start("native", ["--print", "--no-tray"], env={"DBUS_SYSTEM_BUS_ADDRESS": bus})
    r.wait_for(r"^Advertising over Bluetooth\.", 15)
    frame = dbus.ByteArray(kr.build_frame(0x0BAD0001, 1, events=[kr.Event(1, kr.hello("Bad"))]))
    invalid = "org.bluez.Error.InvalidArguments"
    cases = [
        (options(type="request", offset=dbus.UInt16(0)), invalid),  # no device
        (options(type="request", device="/org/bluez/hci0/dev_1"), invalid),  # device as a string
        (options(type="request", device=dbus.ObjectPath(PHONE), offset="0"), invalid),
        (options(type=dbus.UInt16(1), device=dbus.ObjectPath(PHONE)), invalid),
    ]
    for given, expected in cases:
        assert fake.Write(FRAMES, True, frame, given, dbus_interface=CONTROL) == expected, given
    error, value = fake.Read(INFO, options(offset=dbus.Int32(0)), dbus_interface=CONTROL, byte_arrays=True)
    assert (str(error), bytes(value)) == (invalid, b"")
    assert fake.WrongSignature(INFO, "ReadValue", dbus_interface=CONTROL) == "org.freedesktop.DBus.Error.InvalidArgs"
    assert fake.WrongSignature(FRAMES, "WriteValue", dbus_interface=CONTROL) == \
        "org.freedesktop.DBus.Error.InvalidArgs"
    assert fake.WrongSignature(INFO, "WriteValue", dbus_interface=CONTROL) == \
        "org.freedesktop.DBus.Error.UnknownMethod"

    # Only org.bluez may use the characteristics: another client on the bus is refused.
    sender, app = json.loads(str(fake.Found(dbus_interface=CONTROL)))["application"]
    tree = dbus.bus.BusConnection(bus).get_object(sender, app, introspect=False)
    managed = tree.GetManagedObjects(dbus_interface="org.freedesktop.DBus.ObjectManager")
    info = next(p for p, i in managed.items() if i.get("org.bluez.GattCharacteristic1", {}).get("UUID") == INFO)
    stranger = dbus.bus.BusConnection(bus).get_object(sender, info, introspect=False)
    with pytest.raises(dbus.DBusException) as refused:
        stranger.ReadValue(options(), dbus_interface="org.bluez.GattCharacteristic1")
    assert refused.value.get_dbus_name() == "org.bluez.Error.NotPermitted"

    time.sleep(0.3)
    assert not any("0bad0001" in line for line in r.lines()), "a refused write made a session"


@pytest.mark.parametrize("mode, reason", [
    ("no-bus", "can't reach the system bus: No such file or directory (2)"),
    ("absent", "no org.bluez on the system bus: is bluetoothd running?"),
    ("no-adapter", "no Bluetooth adapter"),
    ("off", "the Bluetooth adapter hci0 is off"),
    ("refuse", "BlueZ refused the GATT service: org.bluez.Error.AlreadyExists: Already Exists"),
    ("silent", "BlueZ didn't list its objects: org.freedesktop.DBus.Error.NoReply: Method call timed out"),
])
def test_failed_start_is_logged_quickly_and_wifi_still_works(start, bus, fake_bluez, mode, reason):
    if mode not in ("no-bus", "absent"):
        fake_bluez(mode)
    env = {} if mode == "no-bus" else {"DBUS_SYSTEM_BUS_ADDRESS": bus}
    began = time.monotonic()
    r = start("native", ["--print", "--no-tray"], env=env)
    r.wait_lines([rf"^Bluetooth is not available: {re.escape(reason)} \(is Bluetooth on, and can this "
                  r"adapter act as a peripheral\?\)$", START_FAILED], timeout=20)
    # The receiver bounds each wait to about 4 s; D-Bus's own default is 25 s.
    assert time.monotonic() - began < 20, "start-up waited too long on the bus"
    with r.remote() as remote:
        assert remote.send_events([kr.hello("Desk", "Watch")]) is not None
        r.wait_for(rf"^session {remote.session_id:08x}: Desk \(Watch\) connected and steers$")



@pytest.mark.parametrize("mode", ["absent", "no-adapter", "off"])
def test_a_start_without_bluez_or_an_adapter_registers_once_they_come(start, bus, fake_bluez, mode):
    fake = None if mode == "absent" else fake_bluez(mode)
    r = start("native", ["--print", "--no-tray"], env={"DBUS_SYSTEM_BUS_ADDRESS": bus})
    r.wait_lines([r"^Bluetooth is not available: ", START_FAILED], timeout=20)
    if mode == "absent":  # bluetoothd starts after the receiver, as at sign-in
        fake = fake_bluez("ok")
    elif mode == "no-adapter":  # a dongle plugged in
        fake.Adapter(True, dbus_interface=CONTROL)
    else:  # the desktop's Bluetooth switch
        fake.PowerOn(dbus_interface=CONTROL)
    r.wait_for(r"^Bluetooth: registered on hci0\. Advertising over Bluetooth\.$", 15)
    phone = BluetoothRemote(fake, PHONE, 0x0B1E0031)
    assert phone.send([kr.hello("Phone", "iPhone"), kr.click()]) == ""
    r.wait_lines([r"^session 0b1e0031: Phone \(iPhone\) connected", r"^button left down$"])
