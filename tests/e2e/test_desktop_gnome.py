"""The Linux receiver on GNOME under Wayland: mutter 43 headless on a private session
bus, with PipeWire for its screen casts. The receiver (korvel --no-tray --no-bluetooth)
drives it through mutter's remote desktop session; what arrives is read from the
Wayland witness (tools/wayland-witness), a fullscreen window that prints its events."""

from __future__ import annotations

import contextlib
import os
import subprocess
import threading
import time
from pathlib import Path

import pytest

import korvel_remote as kr
from conftest import NATIVE, start_receiver, wait_until
from gestures import air, click_right_click_drag, settle, trackpad_move
from gnome_desktop import Gnome, gnome_or_skip, until
from wayland_desktop import Witness

WITNESS = Path(NATIVE).parent / "tools" / "wayland-witness"
KEY_A, KEY_SHIFT = 0x00, 0x38
SHIFT_L, CONTROL_L, INSERT = 0xFFE1, 0xFFE3, 0xFF63


def witness_on(gnome: Gnome) -> Witness:
    return Witness(subprocess.Popen([str(WITNESS)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                    env=gnome.env))


def receiver_on(gnome: Gnome, witness: Witness):
    env = {k: gnome.env[k] for k in ("XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY")}
    env["DISPLAY"] = None
    r = start_receiver("native", ["--no-tray", "--no-bluetooth"], env=env)
    r.port  # started and listening
    return r


@pytest.fixture(scope="module")
def gnome():
    g = gnome_or_skip(needs=(WITNESS,))
    yield g
    g.stop()


@pytest.fixture(scope="module")
def witness(gnome):
    w = witness_on(gnome)
    yield w
    w.close()


@pytest.fixture(scope="module")
def desktop(gnome, witness):
    r = receiver_on(gnome, witness)
    yield r
    r.stop()


def focus(remote: kr.Remote, witness: Witness) -> None:
    """The headless seat has no keyboard until the remote desktop session's first key:
    a Shift tap makes it, and the witness gets the keyboard; what arrives meanwhile is lost."""
    assert remote.send_events([kr.hello("GNOME test", "iPhone")])
    air(remote, 0)
    for _ in range(20):
        assert remote.send_events([kr.click(), kr.key(KEY_SHIFT, True), kr.key(KEY_SHIFT, False)])
        if wait_until(lambda: witness.lines(0, "focus"), 0.5):
            break
    until(lambda: witness.lines(0, "focus"), 1, f"the witness's keyboard focus (got {witness.lines(0, 'key')[-5:]})")
    settle(0.3)


@pytest.fixture(scope="module")
def remote(desktop, witness):
    with desktop.remote() as r:
        focus(r, witness)
        yield r


def pointer(witness: Witness) -> tuple[float, float]:
    return witness.position() or (-1, -1)


def test_start_up_names_the_back_end(desktop):
    assert "Desktop input: GNOME (mutter's remote desktop session on the session bus)." in desktop.lines()
    # mutter has no layer shell: the big pointer is off with the reason, once.
    assert [line for line in desktop.lines() if line.startswith("Big pointer:")] == [
        "Big pointer: off, the compositor has no layer shell (zwlr_layer_shell_v1) to draw above the windows."]


def test_air_pointing_reaches_the_centre_and_the_right_edge(remote, witness):
    air(remote, 0)
    settle()
    until(lambda: abs(pointer(witness)[0] - 960) <= 1 and abs(pointer(witness)[1] - 540) <= 1, 5,
               f"the centre (last {pointer(witness)})")
    air(remote, -2500)
    settle()
    until(lambda: pointer(witness) == (1919, 540), 5, f"the right edge (last {pointer(witness)})")


def test_trackpad_moves_by_the_totals(remote, witness):
    # mutter moves the session's pointer by the deltas as given.
    dx, dy = trackpad_move(remote, lambda: pointer(witness))
    assert 119 <= dx <= 120 and -60 <= dy <= -59, (dx, dy)


def test_clicks_drag_and_wheels_reach_the_window(remote, witness):
    air(remote, 0)
    settle()
    mark = witness.mark()
    click_right_click_drag(remote)
    until(lambda: len(witness.lines(mark, "button")) >= 6, 5, "the buttons")
    got = witness.lines(mark, "button")
    assert [(b[0], int(b[1])) for b in got] == [("down", 272), ("up", 272), ("down", 273), ("up", 273),
                                                 ("down", 272), ("up", 272)]
    assert float(got[5][2]) - float(got[4][2]) > 200 and got[5][3] == got[4][3], got
    mark = witness.mark()
    remote.scroll(120, -40)  # three notches up, one to the right
    remote.send_frame(wants_reply=True)
    until(lambda: ["horizontal", "1"] in witness.lines(mark, "discrete"), 5, "the wheels")
    settle(0.2)
    # mutter hands whole notches on one at a time.
    steps = witness.lines(mark, "discrete")
    assert sorted(steps) == [["horizontal", "1"]] + [["vertical", "-1"]] * 3, steps


def test_chord_held_shift_and_text(remote, witness):
    mark = witness.mark()
    assert remote.send_events([kr.key_chord(KEY_A, kr.MOD_CONTROL | kr.MOD_SHIFT)])
    until(lambda: len(witness.keys(mark)) >= 6, 5, "the chord")
    assert [(what, sym) for what, sym, _, _ in witness.keys(mark)] == [
        ("down", CONTROL_L), ("down", SHIFT_L), ("down", ord("A")), ("up", ord("A")), ("up", SHIFT_L),
        ("up", CONTROL_L)]
    mark = witness.mark()
    assert remote.send_events([kr.key(KEY_SHIFT, True), kr.key(KEY_A, True)])
    time.sleep(0.8)  # the receiver repeats the held key from 0.5 s on
    assert remote.send_events([kr.key(KEY_A, False), kr.key(KEY_SHIFT, False)])
    until(lambda: ("up", SHIFT_L) in [(w, s) for w, s, _, _ in witness.keys(mark)], 5, "held Shift+A")
    # One press: on Wayland the application repeats a held key itself, and mutter
    # passes no second press of a key that is down.
    downs = [(sym, chars) for what, sym, _, chars in witness.keys(mark) if what == "down"]
    assert downs == [(SHIFT_L, "-"), (ord("A"), "U+0041")], downs
    mark = witness.mark()
    assert remote.send_events([kr.text("añ€😀\nb")])
    until(lambda: any(sym == ord("b") for _, sym, _, _ in witness.keys(mark)), 5, "the text")
    # What the layout has by keysym; ñ€😀 in one paste through the clipboard (nobody takes it here).
    downs = [(sym, chars) for what, sym, _, chars in witness.keys(mark) if what == "down"]
    assert downs == [(ord("a"), "U+0061"), (SHIFT_L, "-"), (INSERT, "-"), (0xFF0D, "U+000D"), (ord("b"), "U+0062")], downs


REMOTE_DESKTOP = "org.gnome.Mutter.RemoteDesktop"
TEXT = "text/plain;charset=utf-8"


class ClipboardPartner:
    """A program of the user's on mutter's clipboard, through a remote desktop session of
    its own: it has copied `text`, and it pastes (reads) whatever another program offers."""

    def __init__(self, gnome: Gnome, text: str):
        import dbus
        import dbus.mainloop.glib
        from gi.repository import GLib
        self.text = text
        self.pasted: list[str] = []
        self.bus = dbus.bus.BusConnection(gnome.env["DBUS_SESSION_BUS_ADDRESS"],
                                          mainloop=dbus.mainloop.glib.DBusGMainLoop())
        path = self.bus.get_object(REMOTE_DESKTOP, "/org/gnome/Mutter/RemoteDesktop").CreateSession(
            dbus_interface=REMOTE_DESKTOP)
        self.session = dbus.Interface(self.bus.get_object(REMOTE_DESKTOP, path), REMOTE_DESKTOP + ".Session")
        self.session.connect_to_signal("SelectionOwnerChanged", self._owner_changed)
        self.session.connect_to_signal("SelectionTransfer", self._transfer)
        self.session.Start()
        self.session.EnableClipboard(dbus.Dictionary({}, signature="sv"))
        self.session.SetSelection(dbus.Dictionary({"mime-types": dbus.Array([TEXT], signature="s")}, signature="sv"))
        self.loop = GLib.MainLoop()
        threading.Thread(target=self.loop.run, daemon=True).start()

    def _owner_changed(self, options) -> None:
        # mutter 43 puts the list of types in a structure.
        if options.get("session-is-owner") or TEXT not in options.get("mime-types", [[]])[0]:
            return
        fd = self.session.SelectionRead(TEXT).take()
        os.set_blocking(fd, True)
        with os.fdopen(fd, "rb") as f:
            self.pasted.append(f.read().decode())

    def _transfer(self, mime: str, serial: int) -> None:
        fd = self.session.SelectionWrite(serial).take()
        os.set_blocking(fd, True)
        with os.fdopen(fd, "wb") as f:
            f.write(self.text.encode())
        self.session.SelectionWriteDone(serial, True)

    def stop(self) -> None:
        self.session.Stop()
        self.loop.quit()
        self.bus.close()


def test_characters_off_the_layout_are_pasted_and_the_clipboard_put_back():
    with own_desktop() as d:
        partner = ClipboardPartner(d.gnome, "copied before")
        try:
            mark = d.witness.mark()
            assert d.remote.send_events([kr.text("añ😀b")])
            until(lambda: any(sym == ord("b") for _, sym, _, _ in d.witness.keys(mark)), 5, "the text")
            # The characters the layout lacks in one paste: Shift+Insert between "a" and "b".
            downs = [(sym, mods) for what, sym, mods, _ in d.witness.keys(mark) if what == "down"]
            assert downs == [(ord("a"), "-"), (SHIFT_L, "-"), (INSERT, "Shift"), (ord("b"), "-")], downs
            # What the paste took, then the user's clipboard offered again.
            until(lambda: len(partner.pasted) >= 2, 5, f"the clipboard put back (pasted {partner.pasted})")
            assert partner.pasted == ["ñ😀", "copied before"]
            # When the receiver ends, mutter keeps what its clipboard held last: the user's text.
            d.receiver.stop()
            d.receiver = None
            until(lambda: len(partner.pasted) >= 3, 5, f"the clipboard after exit (pasted {partner.pasted})")
            assert partner.pasted[2] == "copied before"
        finally:
            partner.stop()


@contextlib.contextmanager
def own_desktop(layout: str = "us"):
    """A GNOME of its own, its witness, a receiver, and a remote whose keys reach the witness."""
    g = gnome_or_skip(layout, needs=(WITNESS,))
    parts = Parts(g)
    try:
        parts.witness = witness_on(g)
        parts.receiver = receiver_on(g, parts.witness)
        with parts.receiver.remote() as remote:
            focus(remote, parts.witness)
            parts.remote = remote
            yield parts
    finally:
        if parts.receiver:
            parts.receiver.stop()
        if parts.witness:
            parts.witness.close()
        g.stop()


class Parts:
    def __init__(self, gnome: Gnome):
        self.gnome = gnome
        self.witness: Witness | None = None
        self.receiver = None
        self.remote: kr.Remote | None = None


def test_command_a_is_control_and_the_key_that_types_a_under_a_french_layout():
    with own_desktop("fr") as d:
        w, remote = d.witness, d.remote
        mark = w.mark()
        assert remote.send_events([kr.key_chord(KEY_A, kr.MOD_COMMAND)])
        until(lambda: len(w.keys(mark)) >= 4, 5, "the chord")
        got = [(what, sym, mods) for what, sym, mods, _ in w.keys(mark)]
        assert got[:2] == [("down", CONTROL_L, "-"), ("down", ord("a"), "Control")], got
        # The layout is French indeed: é is a key of its own there, and none on a US layout.
        mark = w.mark()
        assert remote.send_events([kr.text("é")])
        until(lambda: w.keys(mark), 5, "é")
        assert w.keys(mark)[0][3] == "U+00E9"


def test_mutter_ending_the_session_is_logged_and_it_is_made_again():
    with own_desktop() as d:
        r, remote = d.receiver, d.remote
        d.witness.close()
        r.mark()
        d.gnome.kill_mutter()
        r.wait_for(r"^Desktop input: mutter ended the remote desktop session\. Input waits until it can be made "
                   r"again\.$", 5)
        d.gnome.start_mutter()
        d.witness = w = witness_on(d.gnome)
        air(remote, 0)
        air(remote, -2500)
        r.wait_for(r"^Desktop input: mutter's remote desktop session is back\.$", 10)
        until(lambda: pointer(w) == (1919, 540), 5, f"the right edge (last {pointer(w)})")
        assert r.proc.poll() is None


def test_the_session_bus_gone_is_logged_once_and_the_receiver_goes_on():
    with own_desktop() as d:
        r, remote = d.receiver, d.remote
        r.mark()
        d.gnome.session_bus.kill()
        for _ in range(3):
            air(remote, -1000, 0.2)
            assert remote.send_events([kr.click(), kr.text("ab")])
        r.wait_for(r"^Desktop input: the session bus went away\. No input until Korvel is started again\.$", 5)
        assert sum("session bus went away" in line for line in r.lines()) == 1
        assert r.proc.poll() is None
