"""The Linux tray, start at sign-in and the log file, as a desktop sees them.

Each test starts a private session bus and its own XDG folders; fake_panel.py stands
in for the panel's StatusNotifierWatcher and the notification server, and this test
reads the item and its menu over the bus as a panel would.
"""

from __future__ import annotations

import json
import os
import pty
import re
import select
import shutil
import signal
import socket
import subprocess
import threading
import time
from pathlib import Path

import dbus
import pytest

import conftest
import korvel_remote
from conftest import NATIVE, available, wait_until

FAKE_PANEL = Path(__file__).with_name("fake_panel.py")
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
TRAY_ARGS = ["--print", "--no-bluetooth"]  # the tray is on unless --no-tray

pytestmark = pytest.mark.skipif(available("native") is not None, reason="no native receiver")


class LineReader:
    """Follows a process's standard output line by line."""

    def __init__(self, proc: subprocess.Popen):
        self.proc = proc
        self.lines: list[str] = []
        self._lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self) -> None:
        for raw in self.proc.stdout:
            with self._lock:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))

    def wait_for(self, pattern: str, timeout: float = 10.0) -> re.Match:
        regex = re.compile(pattern)

        def find():
            with self._lock:
                return next((m for m in map(regex.search, self.lines) if m), None)
        found = wait_until(find, timeout)
        assert found, f"no line matching {pattern!r}; got {self.lines}"
        return found

    def count(self, pattern: str) -> int:
        with self._lock:
            return sum(1 for line in self.lines if re.search(pattern, line))


class Panel(LineReader):
    """fake_panel.py on the test's bus; stopped by its pid."""

    def __init__(self, address: str, *flags: str):
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address)
        super().__init__(subprocess.Popen(["/usr/bin/python3", str(FAKE_PANEL), *flags], env=env,
                                          stdin=subprocess.PIPE, stdout=subprocess.PIPE))
        self.wait_for("^ready$")

    def send(self, command: str) -> None:
        self.proc.stdin.write((command + "\n").encode())
        self.proc.stdin.flush()

    def notices(self) -> list[dict]:
        """Every notification so far, in order."""
        with self._lock:
            return [json.loads(line[len("notified "):]) for line in self.lines if line.startswith("notified ")]

    def next_notice(self, command: str) -> dict:
        """The notification that follows the command."""
        before = len(self.notices())
        self.send(command)
        assert wait_until(lambda: len(self.notices()) > before), f"no notification after {command!r}: {self.lines}"
        return self.notices()[before]

    def stop(self) -> None:
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(10)
        self.proc.stdin.close()


@pytest.fixture
def desktop(tmp_path):
    """A private session bus, XDG folders and a recording xdg-open; yields the receiver's
    environment, the bus address and the folders. Every panel it made is stopped."""
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    address = bus.stdout.readline().decode().strip()
    tools = tmp_path / "bin"
    tools.mkdir()
    opened = tmp_path / "opened"
    (tools / "xdg-open").write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{opened}"\n')
    (tools / "xdg-open").chmod(0o755)
    d = {
        "address": address,
        "config": tmp_path / "config",
        "state": tmp_path / "state" / "korvel",
        "opened": opened,
        "panels": [],
        "env": {
            "DBUS_SESSION_BUS_ADDRESS": address,
            "XDG_CONFIG_HOME": str(tmp_path / "config"),
            "XDG_STATE_HOME": str(tmp_path / "state"),
            "PATH": f"{tools}:{os.environ['PATH']}",
        },
    }

    def panel(*flags: str) -> Panel:
        p = Panel(address, *flags)
        d["panels"].append(p)
        return p
    d["panel"] = panel
    try:
        yield d
    finally:
        for p in d["panels"]:
            p.stop()
        bus.terminate()
        bus.wait(10)


class Item:
    """The receiver's item and menu, read over the bus as a panel does."""

    def __init__(self, address: str, service: str):
        self.bus = dbus.bus.BusConnection(address)
        self.item = self.bus.get_object(service, "/StatusNotifierItem")
        self.menu = self.bus.get_object(service, "/MenuBar")

    def properties(self) -> dict:
        return self.item.GetAll(ITEM, dbus_interface=dbus.PROPERTIES_IFACE)

    def tooltip(self) -> str:
        return str(self.properties()["ToolTip"][2])

    def pixmaps(self) -> dict[int, bytes]:
        return {int(w): bytes(data) for w, h, data in self.properties()["IconPixmap"] if w == h}

    def layout(self) -> list[tuple[int, str, dict]]:
        """(id, label or "---" for a separator, the other properties) of each item."""
        _, (root, _, children) = self.menu.GetLayout(0, -1, [], dbus_interface=MENU)
        assert root == 0
        items = []
        for child_id, props, grandchildren in children:
            assert not grandchildren
            props = {str(k): (bool(v) if isinstance(v, dbus.Boolean) else v) for k, v in props.items()}
            label = "---" if props.pop("type", None) == "separator" else str(props.pop("label"))
            items.append((int(child_id), label, props))
        return items

    def click(self, label: str) -> None:
        item_id = next(i for i, text, _ in self.layout() if text == label)
        self.menu.Event(item_id, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0), dbus_interface=MENU)


def arc_colours(pixmap: bytes) -> set[tuple[int, int, int]]:
    return {tuple(pixmap[i + 1:i + 4]) for i in range(0, len(pixmap), 4) if pixmap[i] == 255}


WAITING_ARC, CONNECTED_ARC, DOT = (154, 158, 170), (91, 116, 255), (242, 243, 247)
LIGHT_PANEL_DOT = (20, 22, 28)
DOT_AT_48 = (9 * 48 + 41) * 4  # the dot's centre at 48 px, alpha first


def dot_colour(item: Item) -> tuple[int, int, int]:
    pixmap = item.pixmaps()[48]
    assert pixmap[DOT_AT_48] == 255
    return tuple(pixmap[DOT_AT_48 + 1:DOT_AT_48 + 4])


def start_tray(start, d) -> tuple:
    r = start("native", TRAY_ARGS, env=d["env"])
    name = r.wait_for(r'^Korvel receiver "(.*)"$', 10).group(1)
    return r, name


def test_first_start_icon_menu_sign_in_and_quit(start, desktop):
    panel = desktop["panel"]("--notifications")
    r, name = start_tray(start, desktop)
    service = panel.wait_for(r"^registered (org\.kde\.StatusNotifierItem-\d+-1) ").group(1)
    assert service == f"org.kde.StatusNotifierItem-{r.proc.pid}-1"
    panel.wait_for("^notify Korvel is running\tIt waits here, by the clock. Open Korvel on your iPhone and choose "
                   + re.escape(name) + r"\.$")
    item = Item(desktop["address"], service)

    props = item.properties()
    assert (props["ItemIsMenu"], str(props["Menu"]), str(props["Title"])) == (True, "/MenuBar", "Korvel")
    assert item.tooltip() == "Korvel: Waiting for your iPhone"
    pixmaps = item.pixmaps()
    assert sorted(pixmaps) == [16, 22, 24, 32, 48]
    assert all(len(data) == 4 * size * size for size, data in pixmaps.items())
    assert dot_colour(item) == DOT  # no settings portal: the mark for a dark panel
    assert WAITING_ARC in arc_colours(pixmaps[48]) and CONNECTED_ARC not in arc_colours(pixmaps[48])

    label = "Korvel on " + name.replace("_", "__")
    assert [(text, props) for _, text, props in item.layout()] == [
        (label, {"enabled": False}),
        ("Waiting for your iPhone", {"enabled": False}),
        ("---", {}),
        ("Start at sign-in", {"toggle-type": "checkmark", "toggle-state": 1}),
        ("Gamepad: ready", {"enabled": False}),
        ("Open the log", {}),
        ("Help", {}),
        ("---", {}),
        ("Quit Korvel", {}),
    ]

    # The first start switched start at sign-in on; the menu toggles it.
    entry = desktop["config"] / "autostart" / "korvel.desktop"
    assert subprocess.run(["desktop-file-validate", str(entry)], capture_output=True).returncode == 0
    assert f'Exec="{os.path.realpath(NATIVE)}"' in entry.read_text().splitlines()
    assert (desktop["state"] / "launched").exists()
    item.click("Start at sign-in")
    assert not entry.exists()
    assert item.layout()[3][2]["toggle-state"] == 0
    item.click("Start at sign-in")
    assert entry.exists() and item.layout()[3][2]["toggle-state"] == 1
    assert subprocess.run(["desktop-file-validate", str(entry)], capture_output=True).returncode == 0

    item.click("Open the log")
    item.click("Help")
    assert wait_until(lambda: desktop["opened"].exists() and len(desktop["opened"].read_text().splitlines()) == 2)
    # Two programs run side by side: either may write first.
    assert sorted(desktop["opened"].read_text().splitlines()) == sorted([str(desktop["state"] / "korvel.log"),
                                                                         "https://korvel.app/linux"])

    # A remote connects: new colour, tooltip and status line within about a second.
    with r.remote() as remote:
        assert remote.send_events([korvel_remote.hello()]) is not None
        r.wait_for(r"^Tray: Connected over Wi-Fi\.$", 5)
        assert item.tooltip() == "Korvel: Connected over Wi-Fi"
        assert CONNECTED_ARC in arc_colours(item.pixmaps()[48])
        assert item.layout()[1][1] == "Connected over Wi-Fi"

    item.click("Quit Korvel")
    assert r.wait_exit(10) == 0


def not_first_start(d) -> None:
    d["state"].mkdir(parents=True, exist_ok=True)
    (d["state"] / "launched").touch()  # no welcome, no autostart entry


def test_a_program_opened_from_the_menu_gets_no_descriptor_and_default_signals(start, desktop, tmp_path):
    """What the menu opens (the browser) keeps neither the port nor the receiver's
    ignored SIGPIPE: after Quit the next receiver gets the same port."""
    started = tmp_path / "started"
    (tmp_path / "bin" / "xdg-open").write_text(f'#!/bin/sh\necho $$ >> "{started}"\nexec sleep 30\n')
    not_first_start(desktop)
    panel = desktop["panel"]()
    r, _ = start_tray(start, desktop)
    item = Item(desktop["address"], panel.wait_for(r"^registered (\S+) ").group(1))
    port = r.port
    for fd in os.listdir(f"/proc/{r.proc.pid}/fd"):  # its own, whoever opened them
        try:
            info = Path(f"/proc/{r.proc.pid}/fdinfo/{fd}").read_text()
        except FileNotFoundError:
            continue  # closed meanwhile
        flags = int(re.search(r"^flags:\s*([0-7]+)$", info, re.M).group(1), 8)
        assert int(fd) <= 2 or flags & os.O_CLOEXEC, (fd, os.readlink(f"/proc/{r.proc.pid}/fd/{fd}"))
    item.click("Help")
    assert wait_until(lambda: started.exists() and started.read_text().strip())
    child = int(started.read_text().split()[0])
    try:
        assert wait_until(lambda: Path(f"/proc/{child}/comm").read_text().strip() == "sleep")
        descriptors = {fd: os.readlink(f"/proc/{child}/fd/{fd}") for fd in os.listdir(f"/proc/{child}/fd")}
        assert set(descriptors) <= {"0", "1", "2"}, descriptors
        status = Path(f"/proc/{child}/status").read_text()
        for field in ("SigIgn", "SigBlk"):  # the standard signals; the C library keeps some above them
            assert int(re.search(rf"^{field}:\s*([0-9a-f]+)$", status, re.M).group(1), 16) & 0x7FFFFFFF == 0, field
        item.click("Quit Korvel")
        assert r.wait_exit(10) == 0
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as again:
            again.bind(("0.0.0.0", port))  # free again, though the browser still runs
    finally:
        os.kill(child, signal.SIGKILL)


def test_start_at_sign_in_after_the_program_was_replaced_while_running(start, desktop, tmp_path, monkeypatch):
    """A package upgrade replaces the running file: the entry still counts as this
    program's, and switching it on again writes the path, not the link's " (deleted)"."""
    program = tmp_path / "installed" / "korvel"
    program.parent.mkdir()
    shutil.copy2(NATIVE, program)
    monkeypatch.setattr(conftest, "NATIVE", str(program))
    panel = desktop["panel"]()
    r, _ = start_tray(start, desktop)  # a first start: the entry is written
    item = Item(desktop["address"], panel.wait_for(r"^registered (\S+) ").group(1))
    entry = desktop["config"] / "autostart" / "korvel.desktop"
    exec_line = f'Exec="{program}"'
    assert exec_line in entry.read_text().splitlines()

    program.unlink()  # as dpkg does: the new file takes the name, the old one lives on unnamed
    shutil.copy2(NATIVE, program)
    assert os.readlink(f"/proc/{r.proc.pid}/exe") == f"{program} (deleted)"
    assert item.layout()[3][2]["toggle-state"] == 1
    item.click("Start at sign-in")
    item.click("Start at sign-in")
    assert exec_line in entry.read_text().splitlines() and item.layout()[3][2]["toggle-state"] == 1
    item.click("Quit Korvel")
    assert r.wait_exit(10) == 0


def test_refusal_is_logged_and_a_restarted_watcher_gets_the_item_again(start, desktop):
    not_first_start(desktop)
    panel = desktop["panel"]("--notifications", "--refuse-first")
    r, _ = start_tray(start, desktop)
    service = panel.wait_for(r"^refused (\S+)$").group(1)
    r.wait_for(r"^Tray: the StatusNotifierWatcher refused the icon \(org\.kde\.StatusNotifierWatcher\.Error\."
               r"Refused: not today\)\. Korvel keeps running\.$")
    item = Item(desktop["address"], service)
    assert item.layout()[-1][1] == "Quit Korvel", "the item is still served"

    panel.stop()
    again = desktop["panel"]("--notifications")
    assert again.wait_for(r"^registered (\S+) ").group(1) == service
    again.stop()  # and once more
    desktop["panel"]().wait_for(rf"^registered {re.escape(service)} ")

    time.sleep(0.5)
    assert sum(p.count("^notify ") for p in desktop["panels"]) == 0
    assert not (desktop["config"] / "autostart" / "korvel.desktop").exists()
    item.click("Quit Korvel")
    assert r.wait_exit(10) == 0


def test_without_a_watcher_one_line_then_the_item_appears_with_one(start, desktop):
    notifications = desktop["panel"]("--no-watcher", "--notifications")
    r, name = start_tray(start, desktop)
    r.wait_for(r"^Tray: no StatusNotifierWatcher on the session bus, so no icon \(GNOME needs its AppIndicator "
               r"extension\)\. Korvel keeps running\.$")
    notifications.wait_for("^notify Korvel is running\tIt runs in the background. Open Korvel on your iPhone and "
                           "choose " + re.escape(name) + r"\.$")

    watcher = desktop["panel"]()  # e.g. the extension switched on later
    service = watcher.wait_for(r"^registered (\S+) ").group(1)
    assert sum(line.startswith("Tray: no StatusNotifierWatcher") for line in r.lines()) == 1
    Item(desktop["address"], service).click("Quit Korvel")
    assert r.wait_exit(10) == 0


def test_no_session_bus_keeps_the_receiver_running(start, desktop):
    env = dict(desktop["env"], DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/bus")
    r = start("native", TRAY_ARGS, env=env)
    r.wait_for(r"^Tray: no session bus \(.+\)\. Korvel keeps running without an icon\.$", 10)
    with r.remote() as remote:
        assert remote.send_events([korvel_remote.hello()]) is not None


def test_the_menu_follows_bluez_going_and_coming_back(start, desktop):
    desktop["state"].mkdir(parents=True)
    (desktop["state"] / "launched").touch()
    system = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    address = system.stdout.readline().strip()
    fakes = []

    def bluez():
        fake = subprocess.Popen(["/usr/bin/python3", str(Path(__file__).with_name("fake_bluez.py")), address, "ok"],
                                stdout=subprocess.PIPE, text=True)
        fakes.append(fake)
        assert fake.stdout.readline().strip() == "ready"

    try:
        bluez()
        panel = desktop["panel"]()
        r = start("native", ["--print"], env=dict(desktop["env"], DBUS_SYSTEM_BUS_ADDRESS=address))
        r.wait_for(r"^Advertising over Bluetooth\.", 15)
        item = Item(desktop["address"], panel.wait_for(r"^registered (\S+) ").group(1))

        def status():
            return item.layout()[1][1]
        assert status() == "Waiting for your iPhone"
        fakes[-1].terminate()
        fakes[-1].wait(10)
        r.wait_for(r"^Bluetooth: lost \(BlueZ left the system bus\)\.$")
        assert wait_until(lambda: status() == "Bluetooth is off: nothing can pair", 3)
        bluez()
        r.wait_for(r"^Bluetooth: registered again on hci0\.$", 15)
        assert wait_until(lambda: status() == "Waiting for your iPhone", 3)
    finally:
        for fake in fakes:
            fake.terminate()
            fake.wait(10)
        system.terminate()
        system.wait(10)


def test_a_panel_that_draws_no_menu_gets_it_as_a_notification(start, desktop):
    # As swaybar does: ContextMenu on a right click, Activate on a left one.
    not_first_start(desktop)
    panel = desktop["panel"]("--notifications")
    r, name = start_tray(start, desktop)
    service = panel.wait_for(r"^registered (\S+) ").group(1)
    menu = panel.next_notice("call ContextMenu")
    assert menu == {"id": 1, "replaces": 0, "summary": f"Korvel on {name}",
                    "body": "Waiting for your iPhone\nGamepad: ready",
                    "actions": [["10", "Start at sign-in"], ["12", "Open the log"], ["13", "Help"],
                                ["14", "Quit Korvel"]]}

    # The status as it is now, in place of the last notification.
    with r.remote() as remote:
        assert remote.send_events([korvel_remote.hello()]) is not None
        r.wait_for(r"^Tray: Connected over Wi-Fi\.$", 5)
        again = panel.next_notice("call Activate")
    assert (again["id"], again["replaces"], again["body"]) == (1, 1, "Connected over Wi-Fi\nGamepad: ready")
    assert again["actions"] == menu["actions"]

    # Its buttons are the menu's items; a toggle shows its new state at once, here and in the menu.
    ticked = panel.next_notice("invoke 10")
    assert (desktop["config"] / "autostart" / "korvel.desktop").exists()
    assert ticked["replaces"] == 1 and ticked["actions"][0] == ["10", "\u2713 Start at sign-in"]
    assert Item(desktop["address"], service).layout()[3][2]["toggle-state"] == 1
    panel.send("invoke 12")
    assert wait_until(lambda: desktop["opened"].exists())
    assert desktop["opened"].read_text().splitlines() == [str(desktop["state"] / "korvel.log")]

    panel.send("invoke 14")
    assert r.wait_exit(10) == 0
    panel.wait_for(r"^closed 1$")  # no buttons left that nothing answers
    assert panel.count("^called ") == 2


def test_the_mark_follows_the_desktops_light_or_dark_preference(start, desktop):
    not_first_start(desktop)
    panel = desktop["panel"]("--color-scheme", "2")  # the settings portal: prefers light
    r, _ = start_tray(start, desktop)
    item = Item(desktop["address"], panel.wait_for(r"^registered (\S+) ").group(1))
    assert wait_until(lambda: dot_colour(item) == LIGHT_PANEL_DOT), "the mark for a light panel"

    for scheme, dot in ((1, DOT), (2, LIGHT_PANEL_DOT), (0, DOT)):
        icons = panel.count("^new-icon$")
        panel.send(f"color-scheme {scheme}")
        assert wait_until(lambda: panel.count("^new-icon$") > icons), f"no NewIcon for color-scheme {scheme}"
        assert wait_until(lambda: dot_colour(item) == dot), f"color-scheme {scheme}"
    assert WAITING_ARC in arc_colours(item.pixmaps()[48])
    item.click("Quit Korvel")
    assert r.wait_exit(10) == 0


# --- the log file ------------------------------------------------------------------


class Started:
    """A receiver started by hand, with the given standard output; stopped by its pid."""

    def __init__(self, args: list[str], env: dict, stdout):
        self.proc = subprocess.Popen([NATIVE, "--print", "--no-tray", "--no-bluetooth", "--port", "0", *args],
                                     env=env, stdin=subprocess.DEVNULL, stdout=stdout, stderr=stdout,
                                     start_new_session=True)

    def stop(self) -> None:
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(10)


def read_terminal(master: int, seconds: float) -> str:
    text = b""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            try:
                text += os.read(master, 4096)
            except OSError:  # the other end is gone
                break
    return text.decode("utf-8", "replace")


def test_log_file_with_and_without_a_terminal(tmp_path):
    env = dict(os.environ, XDG_STATE_HOME=str(tmp_path / "state"), XDG_RUNTIME_DIR=str(tmp_path))
    log = tmp_path / "state" / "korvel" / "korvel.log"
    started: list[Started] = []

    def run(args, stdout) -> Started:
        s = Started(args, env, stdout)
        started.append(s)
        return s

    def log_has(pattern: str) -> bool:
        return log.exists() and re.search(pattern, log.read_text(), re.M) is not None

    try:
        # A terminal keeps the log, and no file is made.
        master, slave = pty.openpty()
        first = run([], slave)
        os.close(slave)
        shown = read_terminal(master, 3)
        assert re.search(r"^Wi-Fi: UDP port \d+", shown, re.M), shown
        assert not log.exists()
        first.stop()
        os.close(master)

        # Without a terminal (started from a menu or at sign-in) the file gets every line.
        log.parent.mkdir(parents=True)
        log.write_text("an earlier run\n")
        running = run([], subprocess.DEVNULL)
        assert wait_until(lambda: log_has(r"^Wi-Fi: UDP port \d+"))
        assert "an earlier run" not in log.read_text()
        before = log.read_text()

        # A second copy adds its line to the running receiver's file instead of emptying it.
        second = run([], subprocess.DEVNULL)
        assert second.proc.wait(10) == 0
        assert log.read_text() == before + "Korvel is already running.\n"
        running.stop()

        # --background takes the file even from a terminal.
        master, slave = pty.openpty()
        background = run(["--background"], slave)
        os.close(slave)
        # Emptied again (no receiver runs), then written.
        assert wait_until(lambda: log_has(r"^Wi-Fi: UDP port \d+") and not log_has("already running"))
        assert "Wi-Fi" not in read_terminal(master, 0.5)
        background.stop()
        os.close(master)
    finally:
        for s in started:
            s.stop()
