"""The Linux receiver injecting real input through XTest on an X server of its own.

Each test desktop is a private Xvfb (x11_desktop.Desktop, run with -noreset so the
server keeps its state between clients). One receiver (korvel --no-tray
--no-bluetooth, not --print) and one simulated remote drive the screen; the pointer
is read with python3-xlib, and keys and buttons land in x11_witness.py, a window over
the whole screen that prints each event with the keysym the keymap gives it at that
moment."""

from __future__ import annotations

import os
import resource
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import pytest

import korvel_remote as kr
from conftest import available, start_receiver
from gestures import air, centre_then_right_edge, click_right_click_drag, settle, trackpad_move

pytest.importorskip("Xlib.display")
from x11_desktop import Desktop, missing_tools  # noqa: E402

KEY_A = 0x00
KEY_SHIFT = 0x38
WITNESS = Path(__file__).with_name("x11_witness.py")

SHIFT_L, CONTROL_L, RETURN = 0xFFE1, 0xFFE3, 0xFF0D


def _wait_for(what, read, done, timeout: float = 10.0):
    deadline = time.monotonic() + timeout
    while True:
        value = read()
        if done(value):
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}; last seen: {value!r}")
        time.sleep(0.05)


class Witness:
    """x11_witness.py and the lines it has printed so far."""

    def __init__(self, server: Desktop):
        env = dict(os.environ, DISPLAY=server.name)
        self.process = subprocess.Popen([sys.executable, str(WITNESS)], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, env=env)
        self._lines: list[str] = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        _wait_for("the witness window", lambda: self._lines, lambda lines: "ready" in lines)

    def _read(self) -> None:
        for line in self.process.stdout:
            self._lines.append(line.strip())

    def mark(self) -> int:
        return len(self._lines)

    def keys(self, mark: int) -> list[tuple[str, int]]:
        return [(p[1], int(p[2], 16)) for p in (line.split() for line in self._lines[mark:]) if p[0] == "key"]

    def keys_with_codes(self, mark: int) -> list[tuple[str, int, int]]:
        return [(p[1], int(p[2], 16), int(p[3])) for p in (line.split() for line in self._lines[mark:])
                if p[0] == "key"]

    def buttons(self, mark: int) -> list[tuple[str, int, int, int]]:
        return [(p[1], int(p[2]), int(p[3]), int(p[4]))
                for p in (line.split() for line in self._lines[mark:]) if p[0] == "button"]

    def close(self) -> None:
        self.process.terminate()
        self.process.wait(10)


def x11_server(width: int, height: int) -> Desktop:
    reason = available("native") or (missing_tools() and f"missing: {' '.join(missing_tools())}")
    if reason:
        pytest.skip(reason)
    return Desktop(width, height)


def desktop_receiver(server: Desktop, runtime: str):
    r = start_receiver("native", ["--no-tray", "--no-bluetooth"],
                       env={"DISPLAY": server.name, "XDG_RUNTIME_DIR": runtime, "WAYLAND_DISPLAY": None,
                            "XDG_SESSION_TYPE": None})
    r.port  # started and listening
    return r


@pytest.fixture(scope="module")
def x11():
    server = x11_server(1920, 1080)
    yield server
    server.stop()


@pytest.fixture(scope="module")
def desktop(x11):
    runtime = tempfile.mkdtemp(prefix="korvel-x11-")
    r = desktop_receiver(x11, runtime)
    yield r
    r.stop()


@pytest.fixture(scope="module")
def remote(desktop):
    with desktop.remote() as r:
        assert r.send_events([kr.hello("X11 test", "iPhone")])
        yield r


@pytest.fixture(scope="module")
def witness(x11, desktop):
    w = Witness(x11)
    yield w
    w.close()


def test_start_up_names_the_back_end(desktop, x11):
    assert f"Desktop input: X11 (XTest) on {x11.name}." in desktop.lines()


@pytest.mark.parametrize("session", [
    {"WAYLAND_DISPLAY": "wayland-0", "XDG_SESSION_TYPE": None},
    {"WAYLAND_DISPLAY": None, "XDG_SESSION_TYPE": "wayland"},  # a terminal that cleared WAYLAND_DISPLAY
], ids=["WAYLAND_DISPLAY", "XDG_SESSION_TYPE"])
def test_under_wayland_xtest_is_only_the_fallback(x11, tmp_path, session):
    """The desktop input and the big pointer agree on what a Wayland session is."""
    if os.path.exists("/dev/uinput"):
        pytest.skip("this machine has /dev/uinput, which comes first under Wayland")
    r = start_receiver("native", ["--no-tray", "--no-bluetooth"],
                       env={"DISPLAY": x11.name, "XDG_RUNTIME_DIR": str(tmp_path), **session})
    problem = ("can't connect to the Wayland display wayland-0 (No such file or directory)"
               if session["WAYLAND_DISPLAY"] else "WAYLAND_DISPLAY is not set")
    try:
        r.wait_for(r"^Wi-Fi: UDP port", 10)
        assert (f"Desktop input: X11 (XTest) on {x11.name}, which reaches only X11 windows in this Wayland session "
                f"({problem}; /dev/uinput is missing: load the module with `sudo modprobe uinput`).") in r.lines()
        assert f"Big pointer: off, {problem}." in r.lines()
    finally:
        r.stop()


def test_air_pointing_reaches_the_right_edge(x11, remote):
    (x, y), edge = centre_then_right_edge(remote, x11.pointer)
    assert abs(x - 960) <= 1 and abs(y - 540) <= 1
    assert edge == (1919, 540)


def test_trackpad_moves_by_the_totals(x11, remote):
    dx, dy = trackpad_move(remote, x11.pointer)
    assert 119 <= dx <= 120 and -60 <= dy <= -59, (dx, dy)


def test_clicks_and_a_drag_reach_the_window(x11, remote, witness):
    air(remote, 0)
    settle()
    mark = witness.mark()
    click_right_click_drag(remote)
    got = _wait_for("the buttons", lambda: witness.buttons(mark), lambda b: len(b) >= 6)
    assert [(what, button) for what, button, _, _ in got] == [
        ("down", 1), ("up", 1), ("down", 3), ("up", 3), ("down", 1), ("up", 1)]
    down, up = got[4], got[5]
    # Pressed where the remote pointed a moment before (it came from the side), released 800 to the right.
    assert 880 <= down[2] <= 1000 and up[2] - down[2] > 200 and up[3] == down[3], got


def test_wheels_click_whole_notches(remote, witness):
    mark = witness.mark()
    remote.scroll(100, 0)  # two and a half notches up: the half waits
    remote.send_frame(wants_reply=True)
    settle()
    remote.scroll(20, -40)  # the half completes a third notch; one notch to the right
    remote.send_frame(wants_reply=True)
    _wait_for("the wheel", lambda: witness.buttons(mark), lambda b: len(b) >= 8)
    settle()  # nothing more may follow
    assert [button for what, button, _, _ in witness.buttons(mark) if what == "down"] == [4, 4, 4, 7]


def test_chord_reaches_the_window(remote, witness):
    mark = witness.mark()
    assert remote.send_events([kr.key_chord(KEY_A, kr.MOD_CONTROL | kr.MOD_SHIFT)])
    got = _wait_for("the chord", lambda: witness.keys(mark), lambda k: len(k) >= 6)
    assert got == [("down", CONTROL_L), ("down", SHIFT_L), ("down", ord("A")), ("up", ord("A")),
                   ("up", SHIFT_L), ("up", CONTROL_L)]


@pytest.mark.parametrize("events, expected", [
    # media keys: volume up, down, mute, play/pause, next, previous
    ([kr.media(c) for c in (0, 1, 7, 16, 17, 18)],
     [0x1008FF13, 0x1008FF11, 0x1008FF12, 0x1008FF14, 0x1008FF17, 0x1008FF16]),
    # Command is the right Control key, right Command the Super key
    ([kr.key(0x37, True), kr.key(0x37, False), kr.key(0x36, True), kr.key(0x36, False)], [0xFFE4, 0xFFEB]),
    # F11 alone shows the desktop (Super+D); Up with Control alone is the Super key
    ([kr.key_chord(0x67, 0), kr.key_chord(0x7E, 8)], [0xFFEB, ord("d"), 0xFFEB]),
    # Escape, Delete, the arrows
    ([kr.key_chord(c, 0) for c in (0x35, 0x75, 0x7B, 0x7E)], [0xFF1B, 0xFFFF, 0xFF51, 0xFF52]),
])
def test_keys_by_keycode_reach_the_window(remote, witness, events, expected):
    mark = witness.mark()
    assert remote.send_events(events)
    got = _wait_for("the keys", lambda: [k for what, k in witness.keys(mark) if what == "down"],
                    lambda k: len(k) >= len(expected))
    assert got == expected


def test_text_with_return_reaches_the_window(remote, witness):
    mark = witness.mark()
    assert remote.send_events([kr.text("añ€😀\nb")])
    # Characters missing from the keymap arrive through a keycode bound for a moment,
    # with their Unicode keysym (0x01000000 + the code point).
    expected = [ord("a"), 0xF1, 0x10020AC, 0x101F600, RETURN, ord("b")]
    got = _wait_for("the text", lambda: [k for what, k in witness.keys(mark) if what == "down"],
                    lambda k: len(k) >= len(expected))
    assert got == expected


def test_text_is_not_capitalised_by_a_held_shift(remote, witness):
    assert remote.send_events([kr.key(KEY_SHIFT, True)])
    mark = witness.mark()
    assert remote.send_events([kr.text("aB")])
    got = _wait_for("the text", lambda: [k for what, k in witness.keys(mark) if what == "down"],
                    lambda k: ord("B") in k)
    assert remote.send_events([kr.key(KEY_SHIFT, False)])
    assert [k for k in got if k != SHIFT_L] == [ord("a"), ord("B")]


def test_text_leaves_the_keymap_as_it_was(x11, remote, witness):
    before = x11.x.get_keyboard_mapping(8, 248)
    mark = witness.mark()
    assert remote.send_events([kr.text("ŵŷ")])
    _wait_for("the text", lambda: witness.keys(mark), lambda k: len(k) >= 4)
    settle(0.2)
    assert x11.x.get_keyboard_mapping(8, 248) == before


@pytest.fixture
def french(x11):
    x11.set_layout("fr")
    yield
    x11.set_layout("us")


def test_keys_and_text_follow_the_french_layout(x11, remote, witness, french):
    # AZERTY has "a" where US keyboards have "q" (X keycode 24); "1" needs Shift there,
    # so Command+1 stays on the key at the US position (keycode 10).
    mark = witness.mark()
    assert remote.send_events([kr.key_chord(KEY_A, kr.MOD_COMMAND), kr.key_chord(0x12, kr.MOD_COMMAND)])
    got = _wait_for("the chords", lambda: witness.keys_with_codes(mark), lambda k: len(k) >= 8)
    assert got == [("down", CONTROL_L, 37), ("down", ord("a"), 24), ("up", ord("a"), 24), ("up", CONTROL_L, 37),
                   ("down", CONTROL_L, 37), ("down", ord("&"), 10), ("up", ord("&"), 10), ("up", CONTROL_L, 37)]
    # Text by the layout's own keys, with Shift and AltGr where it needs them.
    mark = witness.mark()
    assert remote.send_events([kr.text("aq1€")])
    got = _wait_for("the text", lambda: [(k, c) for what, k, c in witness.keys_with_codes(mark) if what == "down"],
                    lambda k: len(k) >= 6)
    # The witness names keys by the core keymap, which has no AltGr level: € shows as the
    # E key (26) pressed while AltGr (ISO_Level3_Shift on keycode 108) is down.
    assert got == [(ord("a"), 24), (ord("q"), 38), (SHIFT_L, 50), (ord("1"), 10), (0xFE03, 108), (ord("e"), 26)]


def test_the_active_group_decides_where_keys_go(x11, remote, witness):
    x11.set_layout("us,fr", "grp:caps_toggle")
    try:
        def chord_key() -> int:
            mark = witness.mark()
            assert remote.send_events([kr.key_chord(KEY_A, kr.MOD_COMMAND)])
            chord = lambda: [k for k in witness.keys_with_codes(mark) if k[2] != 66]  # noqa: E731 (not the switch)
            return _wait_for("the chord", chord, lambda k: len(k) >= 4)[1][2]

        assert chord_key() == 38  # US, the first group
        x11.tap_key(66)  # Caps Lock switches to the French group
        assert chord_key() == 24
        x11.tap_key(66)
    finally:
        x11.set_layout("us")


def test_held_keys_repeat_until_released(remote, witness):
    mark = witness.mark()
    assert remote.send_events([kr.key(KEY_SHIFT, True), kr.key(KEY_A, True)])
    time.sleep(1.0)
    assert remote.send_events([kr.key(KEY_A, False), kr.key(KEY_SHIFT, False)])
    got = _wait_for("the key ups", lambda: witness.keys(mark), lambda k: ("up", SHIFT_L) in k)
    downs = [k for what, k in got if what == "down" and k == ord("A")]
    # After half a second the receiver repeats a held key about 30 times a second.
    assert 5 <= len(downs) <= 25, got
    assert got[0] == ("down", SHIFT_L)
    assert got[-2:] == [("up", ord("A")), ("up", SHIFT_L)]


def test_resting_lets_go_of_everything_held(x11, remote, witness):
    shift = x11.x.keysym_to_keycode(SHIFT_L)

    def held() -> bool:
        keymap = x11.x.query_keymap()
        return bool(keymap[shift // 8] & (1 << (shift % 8))) or bool(x11.x.screen().root.query_pointer().mask & 0x100)

    air(remote, 0)
    assert remote.send_events([kr.key(KEY_SHIFT, True), kr.drag(True)], air=(0, 0, remote.now_ms()))
    _wait_for("Shift and the left button down", held, bool)
    assert remote.send_events([kr.rest(True)])
    _wait_for("nothing held", held, lambda h: not h)
    assert remote.send_events([kr.rest(False)])


def test_two_monitors_air_pointing_spans_the_root(tmp_path):
    server = x11_server(3840, 1080)
    try:
        server.set_monitors(["left 1920/508x1080/286+0+0", "right 1920/508x1080/286+1920+0"])
        r = desktop_receiver(server, str(tmp_path))
        try:
            with r.remote() as remote:
                assert remote.send_events([kr.hello("X11 test", "iPhone")])
                air(remote, 0)
                settle()
                x, y = server.pointer()
                assert abs(x - 1920) <= 1 and abs(y - 540) <= 1
                air(remote, -2500)
                settle()
                assert server.pointer() == (3839, 540)
        finally:
            r.stop()
    finally:
        server.stop()


def test_x_server_gone_mid_run_is_logged_once_and_the_receiver_goes_on(tmp_path):
    server = x11_server(800, 600)
    r = desktop_receiver(server, str(tmp_path))
    try:
        server.stop()
        with r.remote() as remote:
            assert remote.send_events([kr.hello("X11 test", "iPhone")])
            assert remote.send_events([kr.click(), kr.text("añ"), kr.key_chord(KEY_A, kr.MOD_CONTROL)])
            r.wait_for(r"^Desktop input: the X server went away\. No input until Korvel is started again\.$")
        with r.remote() as other:
            r.mark()
            assert other.send_events([kr.hello("Second", "iPhone")])  # still serving remotes
            r.wait_for(r"^session [0-9a-f]{8}: Second \(iPhone\) connected")
        assert r.proc.poll() is None
        assert sum(line.startswith("Desktop input:") for line in r.lines()) == 2  # the choice, the loss
    finally:
        r.stop()


@pytest.fixture
def no_core_files():
    """Receivers started meanwhile write no core file when a signal ends them with one."""
    before = resource.getrlimit(resource.RLIMIT_CORE)
    resource.setrlimit(resource.RLIMIT_CORE, (0, before[1]))
    yield
    resource.setrlimit(resource.RLIMIT_CORE, before)


# Ended from outside (SIGTERM, SIGQUIT) or by a failure inside (SIGABRT, SIGSEGV):
# either way the keys are let go first, and the signal then ends the process as it would have.
@pytest.mark.parametrize("ending", [signal.SIGTERM, signal.SIGQUIT, signal.SIGABRT, signal.SIGSEGV],
                         ids=lambda s: s.name)
def test_keys_held_by_a_remote_are_let_go_when_a_signal_ends_the_receiver(tmp_path, no_core_files, ending):
    server = x11_server(800, 600)
    r = desktop_receiver(server, str(tmp_path))
    try:
        shift = server.x.keysym_to_keycode(SHIFT_L)

        def shift_down() -> bool:
            return bool(server.x.query_keymap()[shift // 8] & (1 << (shift % 8)))

        with r.remote() as remote:
            assert remote.send_events([kr.hello("X11 test", "iPhone"), kr.key(KEY_SHIFT, True)])
            _wait_for("Shift down", shift_down, bool)
            r.proc.send_signal(ending)
            assert r.wait_exit() == -ending
        assert not shift_down()
    finally:
        r.stop()
        server.stop()
