"""The Windows receiver injecting real input under Wine on an Xvfb screen.

One receiver (korvel.exe --no-tray --no-bluetooth, not --print) runs for the
whole module and one simulated remote drives it over Wi-Fi. The X pointer is
read with xdotool; keys and text land in korvel_keyprobe.exe, a window that
writes every keyboard message it receives to a file.
"""

from __future__ import annotations

import re
import subprocess
import time
from pathlib import Path

import pytest

import korvel_remote as kr
from conftest import EXE, start_receiver, windows_path
from gestures import centre_then_right_edge, trackpad_move

KEY_A = 0x00
KEY_SHIFT = 0x38


def _wait_for(what, read, done, timeout: float = 10.0):
    """Reads until done(value) holds; returns that value."""
    deadline = time.monotonic() + timeout
    while True:
        value = read()
        if done(value):
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}; last seen: {value!r}")
        time.sleep(0.05)


def mouse_location() -> tuple[int, int]:
    out = subprocess.run(["xdotool", "getmouselocation"], capture_output=True, text=True, check=True).stdout
    match = re.search(r"x:(-?\d+) y:(-?\d+)", out)
    assert match, out
    return int(match.group(1)), int(match.group(2))


class KeyProbe:
    """korvel_keyprobe.exe and the lines it has written so far."""

    def __init__(self, exe: Path, out: Path):
        self.out = out
        out.unlink(missing_ok=True)
        self.process = subprocess.Popen(["wine", str(exe), windows_path(str(out))], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _wait_for("the key probe window", self.lines, lambda lines: "ready" in lines, 30)

    def lines(self) -> list[str]:
        try:
            return self.out.read_text().splitlines()
        except FileNotFoundError:
            return []

    def since(self, mark: int) -> list[str]:
        return self.lines()[mark:]

    def close(self) -> None:
        self.process.terminate()
        self.process.wait(timeout=10)


def chars(lines: list[str]) -> list[int]:
    return [int(line.split()[1], 16) for line in lines if line.startswith("char ")]


def keys(lines: list[str]) -> list[tuple[str, int]]:
    return [(line.split()[0], int(line.split()[1], 16)) for line in lines if line.startswith(("down ", "up "))]


@pytest.fixture(scope="module")
def desktop():
    """The receiver without --print: real input on the X screen."""
    r = start_receiver("wine", ["--no-tray", "--no-bluetooth"])
    try:
        r.port  # started and listening
        yield r
    finally:
        r.stop()


@pytest.fixture(scope="module")
def remote(desktop):
    with desktop.remote() as r:
        assert r.send_events([kr.hello("Wine test", "iPhone")])
        yield r


@pytest.fixture(scope="module")
def probe(desktop, tmp_path_factory):
    exe = Path(EXE).parent / "tests" / "korvel_keyprobe.exe"
    if not exe.exists():
        pytest.skip(f"no key probe at {exe}")
    probe = KeyProbe(exe, tmp_path_factory.mktemp("keys") / "keys.txt")
    yield probe
    probe.close()


def test_air_pointing_reaches_the_right_edge(remote):
    (x, y), edge = centre_then_right_edge(remote, mouse_location)
    assert abs(x - 960) <= 1 and y == 540  # the glide stops within a twentieth of a unit
    assert edge == (1919, 540)


def test_trackpad_moves_by_the_totals(remote):
    dx, dy = trackpad_move(remote, mouse_location)
    assert 119 <= dx <= 120 and -60 <= dy <= -59, (dx, dy)


def test_chord_reaches_the_window(remote, probe):
    mark = len(probe.lines())
    assert remote.send_events([kr.key_chord(KEY_A, kr.MOD_CONTROL | kr.MOD_SHIFT)])
    got = _wait_for("the chord", lambda: keys(probe.since(mark)), lambda k: len(k) >= 6)
    assert got == [("down", 0x11), ("down", 0x10), ("down", 0x41), ("up", 0x41), ("up", 0x10), ("up", 0x11)]
    assert chars(probe.since(mark)) == [0x01]  # Ctrl+A


def test_text_with_return_reaches_the_window(remote, probe):
    mark = len(probe.lines())
    assert remote.send_events([kr.text("añ€😀\nb")])
    expected = [ord("a"), 0xF1, 0x20AC, 0xD83D, 0xDE00, 0x0D, ord("b")]
    got = _wait_for("the text", lambda: chars(probe.since(mark)), lambda c: len(c) >= len(expected))
    assert got == expected
    assert ("down", 0x0D) in keys(probe.since(mark))


def test_held_keys_repeat_until_released(remote, probe):
    mark = len(probe.lines())
    assert remote.send_events([kr.key(KEY_SHIFT, True), kr.key(KEY_A, True)])
    time.sleep(1.0)
    assert remote.send_events([kr.key(KEY_A, False), kr.key(KEY_SHIFT, False)])
    got = _wait_for("the key ups", lambda: keys(probe.since(mark)), lambda k: ("up", 0x10) in k)
    downs = [vk for kind, vk in got if kind == "down" and vk == 0x41]
    # After half a second the receiver repeats a held key about 30 times a second.
    assert 5 <= len(downs) <= 25, got
    assert set(chars(probe.since(mark))) == {ord("A")}
    assert got[-2:] == [("up", 0x41), ("up", 0x10)]


def test_gamepad_without_driver_is_logged_once(desktop, remote):
    assert "Gamepad: off. It needs the ViGEmBus driver, which isn't installed (BusNotFound)." in desktop.lines()
    desktop.mark()
    assert remote.send_events([kr.pad_button(0, True), kr.pad_button(0, False)])
    desktop.wait_for(r"^Can't create the gamepad: no driver$", 10)
    assert remote.send_events([kr.pad_button(1, True), kr.pad_button(1, False)])
    remote.send_frame(sticks=(1000, 0, 0, 0))
    time.sleep(0.3)
    assert sum(line.startswith("Can't create the gamepad") for line in desktop.lines()) == 1
