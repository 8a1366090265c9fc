"""The Linux receiver on Wayland compositors: a private headless sway (wlroots' virtual
pointer and keyboard) and KWin (its fake input), each with the project's witness window
fullscreen on it (wayland_desktop). The receiver (korvel --no-tray --no-bluetooth) finds
the compositor's input interface and drives the witness from a simulated remote; the
witness prints what reaches it: pointer positions in its own coordinates (the whole
1920x1080 output), buttons, wheel notches, keysyms with the active modifiers and the
characters they type."""

from __future__ import annotations

import contextlib
import time

import pytest

import korvel_remote as kr
from conftest import start_receiver, wait_until
from gestures import air, centre_then_right_edge, click_right_click_drag, settle, trackpad_move
from wayland_desktop import Compositor, missing, start

KEY_A = 0x00
KEY_SHIFT = 0x38
BTN_LEFT, BTN_RIGHT = 0x110, 0x111
SHIFT_L, CONTROL_L, RETURN = 0xFFE1, 0xFFE3, 0xFF0D


BACK_END = {"sway": "wlroots virtual pointer and keyboard on {} (the compositor offers them).",
            "kwin": "KWin fake input on {} (the compositor offers it; keys by the session's layout)."}


def compositor(kind: str, outputs: int = 1, layout: str | None = None, scale: float = 1,
               host: str | None = None) -> Compositor:
    reason = missing(kind)
    if reason:
        pytest.skip(reason)
    return start(kind, outputs=outputs, layout=layout, scale=scale, host=host)


def wayland_receiver(wayland: Compositor, env: dict | None = None):
    # As the compositor's user, with a runtime folder per receiver: each test's own may run beside the module's.
    runtime = wayland.private_folder()
    r = start_receiver("native", ["--no-tray", "--no-bluetooth"],
                       env={"WAYLAND_DISPLAY": wayland.socket, "DISPLAY": None, "XDG_RUNTIME_DIR": runtime,
                            "HOME": runtime, **(env or {})},
                       prefix=wayland.as_user())
    r.port  # started and listening
    return r


def wait_for(what, read, done, timeout: float = 10.0):
    value = wait_until(lambda: (lambda v: v if done(v) else None)(read()), timeout)
    assert value is not None, f"timed out waiting for {what}; last seen: {read()!r}"
    return value


@pytest.fixture(scope="module", params=["sway", "kwin"])
def wayland(request):
    desktop = compositor(request.param)
    yield desktop
    desktop.stop()


@pytest.fixture(scope="module")
def witness(wayland):
    w = wayland.witness()
    yield w
    w.close()


@pytest.fixture(scope="module")
def desktop(wayland, witness):
    r = wayland_receiver(wayland)
    yield r
    r.stop()


@pytest.fixture(scope="module")
def remote(desktop, witness):
    with desktop.remote() as r:
        assert r.send_events([kr.hello("Wayland test", "iPhone")])
        yield r


def test_start_up_names_the_back_end(desktop, wayland):
    assert "Desktop input: " + BACK_END[wayland.kind].format(wayland.socket) in desktop.lines()


def test_air_pointing_reaches_the_centre_and_the_right_edge(remote, witness):
    (x, y), edge = centre_then_right_edge(remote, witness.position)
    assert abs(x - 960) <= 1 and abs(y - 540) <= 1, (x, y)
    assert edge == (1919, 540)


def test_trackpad_moves_by_the_totals(remote, witness):
    dx, dy = trackpad_move(remote, witness.position)
    assert 119 <= dx <= 120 and -60 <= dy <= -59, (dx, dy)


def test_clicks_and_a_drag_reach_the_window(remote, witness):
    air(remote, 0)
    settle()
    mark = witness.mark()
    click_right_click_drag(remote)
    got = wait_for("the buttons", lambda: witness.lines(mark, "button"), lambda b: len(b) >= 6)
    assert [(what, int(code)) for what, code, _, _ in got] == [
        ("down", BTN_LEFT), ("up", BTN_LEFT), ("down", BTN_RIGHT), ("up", BTN_RIGHT), ("down", BTN_LEFT),
        ("up", BTN_LEFT)]
    down, up = [(float(x), float(y)) for _, _, x, y in got[4:]]
    assert 880 <= down[0] <= 1000 and up[0] - down[0] > 200 and up[1] == down[1], got


def test_wheels_turn_whole_notches(wayland, remote, witness):
    mark = witness.mark()
    remote.scroll(100, 0)  # two and a half notches up: the half waits
    remote.send_frame(wants_reply=True)
    settle()
    remote.scroll(20, -40)  # the half completes a third notch; one notch to the right
    remote.send_frame(wants_reply=True)
    wait_for("the wheel", lambda: witness.lines(mark, "axis"), lambda d: len(d) >= 3)
    settle()  # nothing more may follow
    def total(kind: str, axis: str) -> float:
        return sum(float(v) for a, v in witness.lines(mark, kind) if a == axis)

    # Up is negative on Wayland's vertical axis; each notch is 15 in the axis value, as wheels report it.
    assert (total("axis", "vertical"), total("axis", "horizontal")) == (-45, 15), witness.lines(mark, "axis")
    if wayland.kind == "sway":  # KWin's fake input has no notch count of its own
        assert (total("discrete", "vertical"), total("discrete", "horizontal")) == (-3, 1), witness.lines(mark, "discrete")


def test_chord_reaches_the_window_with_its_modifiers(remote, witness):
    mark = witness.mark()
    assert remote.send_events([kr.key_chord(KEY_A, kr.MOD_CONTROL | kr.MOD_SHIFT)])
    got = wait_for("the chord", lambda: witness.keys(mark), lambda k: len(k) >= 6)
    assert [(what, sym) for what, sym, _, _ in got] == [
        ("down", CONTROL_L), ("down", SHIFT_L), ("down", ord("A")), ("up", ord("A")), ("up", SHIFT_L),
        ("up", CONTROL_L)]
    assert got[2][2] == "Shift+Control"


def test_held_shift_and_a_type_a_capital_once(remote, witness):
    mark = witness.mark()
    assert remote.send_events([kr.key(KEY_SHIFT, True), kr.key(KEY_A, True)])
    time.sleep(1.0)
    assert remote.send_events([kr.key(KEY_A, False), kr.key(KEY_SHIFT, False)])
    got = wait_for("the key ups", lambda: witness.keys(mark), lambda k: any(e[:2] == ("up", SHIFT_L) for e in k))
    # Wayland clients repeat a held key themselves: the receiver presses it once.
    assert [(what, sym, mods, chars) for what, sym, mods, chars in got] == [
        ("down", SHIFT_L, "-", "-"), ("down", ord("A"), "Shift", "U+0041"), ("up", ord("A"), "Shift", "U+0041"),
        ("up", SHIFT_L, "Shift", "-")]


def test_resting_lets_go_of_everything_held(remote, witness):
    air(remote, 0)
    mark = witness.mark()
    assert remote.send_events([kr.key(KEY_SHIFT, True), kr.drag(True)], air=(0, 0, remote.now_ms()))
    wait_for("Shift and the left button down", lambda: len(witness.keys(mark)) + len(witness.lines(mark, "button")),
             lambda n: n >= 2)
    assert remote.send_events([kr.rest(True)])
    wait_for("both up", lambda: len(witness.keys(mark)) + len(witness.lines(mark, "button")), lambda n: n >= 4)
    assert remote.send_events([kr.rest(False)])
    assert [(what, sym) for what, sym, _, _ in witness.keys(mark)] == [("down", SHIFT_L), ("up", SHIFT_L)]
    assert [(what, int(code)) for what, code, _, _ in witness.lines(mark, "button")] == [
        ("down", BTN_LEFT), ("up", BTN_LEFT)]


@pytest.mark.parametrize("events, expected", [
    # media keys: volume up, down, mute, play/pause, next, previous
    ([kr.media(c) for c in (0, 1, 7, 16, 17, 18)],
     [0x1008FF13, 0x1008FF11, 0x1008FF12, 0x1008FF14, 0x1008FF17, 0x1008FF16]),
    # Command is the right Control key, right Command the Super key; Escape and Up
    ([kr.key(0x37, True), kr.key(0x37, False), kr.key(0x36, True), kr.key(0x36, False), kr.key_chord(0x35, 0),
      kr.key_chord(0x7E, 0)], [0xFFE4, 0xFFEB, 0xFF1B, 0xFF52]),
])
def test_keys_by_keycode_reach_the_window(remote, witness, events, expected):
    mark = witness.mark()
    assert remote.send_events(events)
    got = wait_for("the keys", lambda: [sym for what, sym, _, _ in witness.keys(mark) if what == "down"],
                   lambda k: len(k) >= len(expected))
    assert got == expected


def test_text_reaches_the_window(wayland, desktop, remote, witness):
    mark = witness.mark()
    desktop.mark()
    assert remote.send_events([kr.text("añ€😀\nb")])
    if wayland.kind == "sway":  # any character, through the receiver's own keymap
        expected = [(ord("a"), "U+0061"), (0xF1, "U+00F1"), (0x10020AC, "U+20AC"), (0x101F600, "U+1F600"),
                    (RETURN, "U+000D"), (ord("b"), "U+0062")]
    else:  # what the US keys type; each other character is skipped with a line
        expected = [(ord("a"), "U+0061"), (RETURN, "U+000D"), (ord("b"), "U+0062")]
        desktop.wait_lines([rf"^Desktop input: KWin's fake input can't type U\+{c}: skipped\.$"
                            for c in ("00F1", "20AC", "1F600")])
    got = wait_for("the text", lambda: [(sym, chars) for what, sym, _, chars in witness.keys(mark) if what == "down"],
                   lambda k: len(k) >= len(expected))
    assert got == expected


def test_command_a_is_control_a_under_a_french_layout(wayland, remote, witness):
    if wayland.kind != "sway":
        pytest.skip("KWin takes its layout at start: test_kwin_keys_and_text_follow_a_french_layout")
    wayland.swaymsg("input", "type:keyboard", "xkb_layout", "fr")
    try:
        mark = witness.mark()
        assert remote.send_events([kr.key_chord(KEY_A, kr.MOD_COMMAND)])
        got = wait_for("the chord", lambda: witness.keys(mark), lambda k: len(k) >= 4)
        # The keymap is the receiver's own: the key that types "a" is pressed, not the US "a"
        # position, which types "q" on AZERTY.
        assert got == [("down", CONTROL_L, "-", "-"), ("down", ord("a"), "Control", "U+0001"),
                       ("up", ord("a"), "Control", "U+0001"), ("up", CONTROL_L, "Control", "-")]
    finally:
        wayland.swaymsg("input", "type:keyboard", "xkb_layout", "us")


def test_kwin_keys_and_text_follow_a_french_layout():
    with own_desktop("kwin", layout="fr") as (_, witness, r), r.remote() as remote:
        assert remote.send_events([kr.hello("Wayland test", "iPhone")])
        mark = witness.mark()
        assert remote.send_events([kr.key_chord(KEY_A, kr.MOD_COMMAND)])
        got = wait_for("the chord", lambda: witness.keys(mark), lambda k: len(k) >= 4)
        # KWin reads key codes through the session's keymap: the key that types "a" on
        # AZERTY (where US keyboards have Q) is pressed, not the US "a" place, which types "q".
        assert got == [("down", CONTROL_L, "-", "-"), ("down", ord("a"), "Control", "U+0001"),
                       ("up", ord("a"), "Control", "U+0001"), ("up", CONTROL_L, "Control", "-")]
        # Text as the layout has it: "q" and "1" (Shift on AZERTY), "€" with AltGr; "ñ" is not there.
        mark = witness.mark()
        r.mark()
        assert remote.send_events([kr.text("aq1€ñ\nb")])
        expected = [(ord("a"), "U+0061"), (ord("q"), "U+0071"), (ord("1"), "U+0031"), (0x20AC, "U+20AC"),
                    (RETURN, "U+000D"), (ord("b"), "U+0062")]
        r.wait_for(r"^Desktop input: KWin's fake input can't type U\+00F1: skipped\.$")
        got = wait_for("the text", lambda: [(sym, chars) for what, sym, _, chars in witness.keys(mark)
                                            if what == "down" and chars != "-"],
                       lambda k: len(k) >= len(expected))
        assert got == expected


@contextlib.contextmanager
def own_desktop(kind: str, outputs: int = 1, witness: bool = True, focus: str | None = None,
                layout: str | None = None, scale: float = 1, host: str | None = None, receiver_env: dict | None = None):
    """A compositor (starting with `layout` and `scale`, shown on the X display `host` if any), its witness (on the
    output named `focus`) and a receiver of a test's own (with `receiver_env` added to its environment)."""
    wayland = compositor(kind, outputs, layout, scale, host)
    seen = r = None
    try:
        if focus:
            wayland.swaymsg("focus", "output", focus)
        seen = wayland.witness() if witness else None
        r = wayland_receiver(wayland, receiver_env)
        yield wayland, seen, r
    finally:
        if r:
            r.stop()
        if seen:
            seen.close()
        wayland.stop()


def test_two_outputs_air_pointing_spans_the_layout_with_its_shape():
    # The witness fills the right-hand output: its x is the layout's less 1920.
    with own_desktop("sway", outputs=2, focus="HEADLESS-2") as (_, witness, r), r.remote() as remote:
        assert remote.send_events([kr.hello("Wayland test", "iPhone")])
        # As far right of the middle of the 3840x1080 layout as up: equal distances in
        # pixels only if the receiver knows the layout's shape (32:9, not 16:9).
        air(remote, -300, pitch=300)
        settle()
        x, y = witness.position()
        right, up = 1920 + x - 1919.5, 539.5 - y
        assert right > 100 and abs(right - up) <= 3, (x, y)
        air(remote, -2500)
        settle()
        assert witness.position() == (1919, 540)


@pytest.mark.parametrize("kind", ["sway", "kwin"])
def test_keys_held_by_a_remote_are_let_go_when_the_receiver_is_stopped(kind):
    with own_desktop(kind) as (_, witness, r):
        with r.remote() as remote:
            mark = witness.mark()
            assert remote.send_events([kr.hello("Wayland test", "iPhone"), kr.key(KEY_SHIFT, True)])
            wait_for("Shift down", lambda: witness.keys(mark), lambda k: len(k) >= 1)
            r.proc.terminate()
            assert r.wait_exit() == -15
        got = wait_for("Shift up", lambda: witness.keys(mark), lambda k: len(k) >= 2)
        assert [(what, sym) for what, sym, _, _ in got] == [("down", SHIFT_L), ("up", SHIFT_L)]


@pytest.mark.parametrize("kind", ["sway", "kwin"])
def test_compositor_gone_is_printed_until_it_is_back(kind):
    with own_desktop(kind, witness=False) as (wayland, _, r), r.remote() as remote:
        wayland.end()
        assert remote.send_events([kr.hello("Wayland test", "iPhone")])
        assert remote.send_events([kr.click(), kr.text("ab")])
        r.wait_for(r"^Desktop input: lost the Wayland compositor \(.+\)\. Printing what would happen instead "
                   r"until it is back\.$")
        r.mark()
        assert remote.send_events([kr.key_chord(KEY_A, kr.MOD_CONTROL)])
        r.wait_for(r"(?i)chord")
        assert r.proc.poll() is None

        # The compositor starts again on the same display: the next input finds it.
        wayland.start()
        witness = wayland.witness()
        try:
            def clicked() -> bool:
                mark = witness.mark()
                assert remote.send_events([kr.click()])
                time.sleep(0.3)
                return len(witness.lines(mark, "button")) >= 2
            assert wait_until(clicked, timeout=10)
        finally:
            witness.close()
        # The start-up line, the loss, and the start-up line again.
        choices = [line for line in r.lines() if line.startswith("Desktop input:")]
        assert len(choices) == 3 and choices[2] == choices[0], choices
        assert choices[1].startswith("Desktop input: lost the Wayland compositor ("), choices
