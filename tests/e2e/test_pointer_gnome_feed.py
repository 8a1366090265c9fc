"""The big pointer on GNOME Shell, the receiver's side: mutter headless has no layer shell,
so the receiver feeds the Korvel big pointer extension over the session bus. A stand-in
for GNOME Shell (fake_gnome_shell.py) owns org.gnome.Shell, says whether the extension is
installed and on, and prints every org.korvel.BigPointer1 signal with its sender; the
notification server is fake_panel.py's."""

from __future__ import annotations

import contextlib
import os
import re
import signal
import struct
import subprocess
import zlib
from pathlib import Path

import pytest

import korvel_remote as kr
from conftest import NATIVE, start_receiver, wait_until
from gestures import air, settle
from gnome_desktop import gnome_or_skip
from test_tray_linux import LineReader, Panel

FAKE_SHELL = Path(__file__).with_name("fake_gnome_shell.py")
KORVEL_PNG = Path(NATIVE).parent / "tools" / "korvel-png"
RED_DOT = {"on": True, "style": "dot", "color": "#ff0000", "size": 4}
CENTRE = (960, 540)
NOT_INSTALLED = ("Big pointer: off, GNOME Shell can draw it only through the Korvel big pointer extension "
                 "(big-pointer@korvel), which is not installed.")
SWITCH_IT_ON = ("Big pointer: the GNOME Shell extension is off; switch it on in Extensions or with "
                "\"gnome-extensions enable big-pointer@korvel\".")


class Shell(LineReader):
    """fake_gnome_shell.py on the desktop's session bus."""

    def __init__(self, env: dict, extension: str):
        super().__init__(subprocess.Popen(["/usr/bin/python3", str(FAKE_SHELL), "--extension", extension], env=env,
                                          stdin=subprocess.PIPE, stdout=subprocess.PIPE))
        self.wait_for("^ready$")

    def send(self, command: str) -> None:
        self.proc.stdin.write((command + "\n").encode())
        self.proc.stdin.flush()

    def signals(self, member: str = "") -> list[list[str]]:
        with self._lock:
            return [line.split() for line in self.lines if line.startswith(member) and line.split()[0] in
                    ("Sprite", "Dim", "State")]

    def last(self, member: str):
        got = self.signals(member)
        return got[-1] if got else None

    def stop(self) -> None:
        self.proc.kill()
        self.proc.wait(10)


def state(fields: list[str]) -> dict:
    names = ("sprite", "x", "y", "alpha", "dim", "dim_alpha", "hole_x", "hole_y", "hide_cursor", "scale")
    return dict(zip(names, [*map(int, fields[3:12]), float(fields[12])]))


NOTHING_SHOWN = dict(sprite=0, x=0, y=0, alpha=0, dim=0, dim_alpha=0, hole_x=0, hole_y=0, hide_cursor=0, scale=1.0)


def straight_rgba(bgra: bytes) -> bytes:
    """korvel-png's conversion of premultiplied B, G, R, A to the PNG's straight R, G, B, A."""
    out = bytearray(len(bgra))
    for i in range(0, len(bgra), 4):
        b, g, r, a = bgra[i:i + 4]
        out[i:i + 4] = bytes(0 if a == 0 else min(255, (c * 255 + a // 2) // a) for c in (r, g, b)) + bytes([a])
    return bytes(out)


def png_rgba(path: Path) -> tuple[int, int, bytes]:
    """An 8-bit RGBA PNG whose rows all use filter 0, as korvel-png writes them."""
    data = path.read_bytes()
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4 + 1
    assert all(raw[row * stride] == 0 for row in range(height))
    return width, height, b"".join(raw[row * stride + 1:(row + 1) * stride] for row in range(height))


@pytest.fixture(scope="module")
def gnome():
    g = gnome_or_skip(needs=(KORVEL_PNG,))
    yield g
    g.stop()


@contextlib.contextmanager
def desktop(gnome, extension: str):
    """The shell stand-in with the extension as given, the notification server, and a
    receiver started after them."""
    shell = Shell(gnome.env, extension)
    panel = Panel(gnome.env["DBUS_SESSION_BUS_ADDRESS"], "--no-watcher", "--notifications")
    env = {k: gnome.env[k] for k in ("XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY")}
    env["DISPLAY"] = None
    # Data folders without the extension: what the stand-in says is all there is.
    env["XDG_DATA_HOME"] = env["XDG_DATA_DIRS"] = gnome.env["XDG_RUNTIME_DIR"]
    receiver = start_receiver("native", ["--no-tray", "--no-bluetooth"], env=env)
    receiver.port  # started and listening
    try:
        yield receiver, shell, panel
    finally:
        receiver.stop()
        panel.proc.kill()
        panel.proc.wait(10)
        shell.stop()


def big_pointer_lines(receiver) -> list[str]:
    return [line for line in receiver.lines() if line.startswith("Big pointer:")]


def test_without_the_extension_the_pointer_is_off_with_the_reason(gnome):
    with desktop(gnome, "missing") as (receiver, shell, panel):
        receiver.wait_for("^Big pointer: off", 10)
        assert big_pointer_lines(receiver) == [NOT_INSTALLED]
        assert shell.signals() == [] and panel.count("^notify") == 0


def test_an_extension_that_is_off_is_told_once_in_the_log_and_as_a_notification(gnome):
    with desktop(gnome, "off") as (receiver, shell, panel):
        receiver.wait_for(re.escape(SWITCH_IT_ON), 10)
        panel.wait_for("^notify .*gnome-extensions enable big-pointer@korvel")
        # Switched on and off again: told once a run, no more.
        shell.send("state 1")
        shell.send("state 2")
        settle(0.5)
        assert big_pointer_lines(receiver) == [SWITCH_IT_ON]
        assert panel.count("^notify") == 1
        # The overlay runs all the same: switched on later, the extension asks and gets the state.
        shell.send("resend")
        shell.wait_for("^resent$")
        assert wait_until(lambda: [s[0] for s in shell.signals()] == ["Sprite", "Dim", "State"], 5), shell.signals()


def switch_on_the_dot(receiver, shell, remote) -> None:
    assert remote.send_events([kr.hello("GNOME test", "iPhone")])
    air(remote, 0)  # the pointer to the centre
    settle()
    receiver.mark()
    remote.send_events([kr.big_pointer(RED_DOT)])
    receiver.wait_for(r"^big pointer: Dot, size 4$", 10)
    shows = lambda: (shell.last("State") or [None] * 13)[3] == "1"  # noqa: E731
    assert wait_until(shows, 5), (shell.signals(), receiver.lines())


def test_the_dot_is_fed_where_the_remote_pointed_and_goes_when_off(gnome, tmp_path):
    with desktop(gnome, "on") as (receiver, shell, panel), receiver.remote() as remote:
        switch_on_the_dot(receiver, shell, remote)
        assert not receiver.has_line(r"^Big pointer: off") and panel.count("^notify") == 0, receiver.lines()

        # The image: korvel-png's Dot of size 4 at 96 dpi (scale 1 on mutter's virtual monitor).
        sprite = shell.last("Sprite")
        width, height = int(sprite[3]), int(sprite[4])
        subprocess.run([str(KORVEL_PNG), str(tmp_path), "pointer"], check=True, timeout=60,
                       stdout=subprocess.DEVNULL)
        assert png_rgba(tmp_path / "pointer-dot-size4-96dpi.png") == (
            width, height, straight_rgba(bytes.fromhex(sprite[5])))
        # Its hotspot is the middle: the top-left is where the pointer went (the centre, to a
        # pixel) less half the size. The cursor hides.
        shown = state(shell.last("State"))
        tip = (shown["x"] + width // 2, shown["y"] + height // 2)
        assert abs(tip[0] - CENTRE[0]) <= 1 and abs(tip[1] - CENTRE[1]) <= 1, (tip, shown)
        assert shown == dict(sprite=1, x=shown["x"], y=shown["y"], alpha=255, dim=0, dim_alpha=0, hole_x=0, hole_y=0,
                             hide_cursor=1, scale=1.0)

        # Every signal comes from the owner of org.korvel.BigPointer.
        assert all(s[1] == s[2] != "-" for s in shell.signals()), shell.signals()

        # Resend: the same image and state again.
        before = len(shell.signals())
        shell.send("resend")
        shell.wait_for("^resent$")
        assert wait_until(lambda: len(shell.signals()) >= before + 3, 5)
        again = shell.signals()[before:before + 3]
        assert [s[0] for s in again] == ["Sprite", "Dim", "State"]
        assert again[0] == sprite and state(again[2]) == shown

        remote.send_events([kr.big_pointer({"on": False})])
        receiver.wait_for(r"^big pointer: off$", 10)
        assert wait_until(lambda: state(shell.last("State")) == NOTHING_SHOWN, 5), shell.last("State")

        # The user switches the extension off: told in the log and as a notification.
        shell.send("state 2")
        receiver.wait_for(re.escape(SWITCH_IT_ON), 10)
        panel.wait_for("^notify .*gnome-extensions enable big-pointer@korvel")


def test_spot_fading_sends_its_hole_once_and_then_states_alone(gnome):
    with desktop(gnome, "on") as (receiver, shell, panel), receiver.remote() as remote:
        assert remote.send_events([kr.hello("GNOME test", "iPhone")])
        remote.send_events([kr.big_pointer({"on": True, "style": "spot", "size": 1})])
        receiver.wait_for(r"^big pointer: Spot, size 1$", 10)
        air(remote, 0)
        assert wait_until(lambda: (shell.last("State") or [None] * 13)[7] == "1", 5), shell.signals()
        # Still, it fades out within half a second after three seconds.
        faded = lambda: state(shell.last("State")) == NOTHING_SHOWN  # noqa: E731
        assert wait_until(faded, 6), shell.last("State")
        dims = shell.signals("Dim")
        assert len(dims) == 1 and int(dims[0][3]) > 0, [d[:4] for d in dims]
        alphas = [state(s)["dim_alpha"] for s in shell.signals("State") if state(s)["dim"]]
        assert len(set(alphas)) > 5 and alphas == sorted(alphas, reverse=True), alphas


def test_ended_by_sigterm_the_receiver_leaves_nothing_on_screen(gnome):
    with desktop(gnome, "on") as (receiver, shell, panel), receiver.remote() as remote:
        switch_on_the_dot(receiver, shell, remote)
        os.kill(receiver.proc.pid, signal.SIGTERM)
        receiver.wait_exit(10)
        assert wait_until(lambda: state(shell.last("State")) == NOTHING_SHOWN, 5), shell.last("State")


def test_the_session_bus_going_away_is_said_once_and_the_receiver_goes_on():
    gnome = gnome_or_skip(needs=(KORVEL_PNG,))
    try:
        with desktop(gnome, "on") as (receiver, shell, panel), receiver.remote() as remote:
            switch_on_the_dot(receiver, shell, remote)
            gnome.session_bus.kill()
            receiver.wait_for(r"^Big pointer: the session bus went away\. GNOME Shell shows no big pointer", 10)
            # The pointer keeps going, and the receiver still answers its remote.
            air(remote, -300)
            remote.send_events([kr.big_pointer({"on": False})])
            receiver.wait_for(r"^big pointer: off$", 10)
            assert receiver.proc.poll() is None
            assert len([line for line in receiver.lines() if line.startswith("Big pointer: the session bus")]) == 1
    finally:
        gnome.stop()
