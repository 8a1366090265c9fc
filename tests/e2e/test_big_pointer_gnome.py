"""The big pointer extension for GNOME Shell on a real headless gnome-shell 43: fed by a
stand-in for the receiver (fake_big_pointer.py) that owns org.korvel.BigPointer and emits
the signals the receiver would, and at the end by the receiver itself, which drives the
pointer through mutter's remote desktop. What it draws is read from the shell's own
screenshots, the cursor's visibility and the stage's actors through Eval."""

from __future__ import annotations

import contextlib
import json
import math
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

import korvel_remote as kr
from conftest import wait_until
from gestures import air, settle
from gnome_shell import BTN_LEFT, UUID, Image, Shell, missing
from wayland_desktop import WITNESS, Witness

FAKE = Path(__file__).with_name("fake_big_pointer.py")
CURSOR_VISIBLE = "Meta.CursorTracker.get_for_display(global.display).get_pointer_visible()"
UNFOCUS_INHIBITED = "imports.gi.Clutter.get_default_backend().get_default_seat().is_unfocus_inhibited()"
LAYER_ON_STAGE = "global.stage.get_children().some(a => a.name === 'korvel-big-pointer')"
ERRORS = ("JS ERROR", "CRITICAL", "Gjs-WARNING", UUID)


class FakeReceiver:
    def __init__(self, shell: Shell, own_name: bool = True) -> None:
        args = [sys.executable, str(FAKE), shell.env["DBUS_SESSION_BUS_ADDRESS"]] + ([] if own_name else ["--no-name"])
        self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.words: list[str] = []
        threading.Thread(target=self._read, daemon=True).start()
        assert wait_until(lambda: "ready" in self.words, 10), "the fake receiver did not start"

    def _read(self) -> None:
        for line in self.process.stdout:
            self.words.append(line.strip())

    def count(self, word: str) -> int:
        return self.words.count(word)

    def send(self, name: str, signature: str, *args) -> None:
        sent = self.count("sent")
        self.process.stdin.write(json.dumps([name, signature, list(args)]) + "\n")
        self.process.stdin.flush()
        assert wait_until(lambda: self.count("sent") > sent, 5), f"{name} not sent"

    def sprite(self, image: Sprite) -> None:
        self.send("Sprite", "(uuay)", image.width, image.height, image.pixels.hex())

    def dim(self, size: int) -> None:
        self.send("Dim", "(uay)", size, mask(size).hex())

    def state(self, sprite=False, x=0, y=0, alpha=255, dim=False, dim_alpha=0, hole_x=0, hole_y=0,
              hide_cursor=False, scale=1.0) -> None:
        self.send("State", "(biiybyiibd)", sprite, x, y, alpha, dim, dim_alpha, hole_x, hole_y, hide_cursor, scale)

    def kill(self) -> None:
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
        self.process.wait(5)


class Sprite:
    """A premultiplied BGRA image of width x height whose pixels are pixel(x, y) -> (r, g, b, a)."""

    def __init__(self, width: int, height: int, pixel) -> None:
        self.width, self.height, self.pixel = width, height, pixel
        self.pixels = bytes(c for y in range(height) for x in range(width)
                            for r, g, b, a in [pixel(x, y)] for c in (b, g, r, a))


# Wider than high, every pixel its own opaque colour (so rows, columns and the byte order
# show), but for one half-covered corner.
def gradient(x: int, y: int) -> tuple[int, int, int, int]:
    return (0, 0, 100, 128) if (x, y) == (5, 3) else (200 - 30 * y, 10 + 40 * x, 1 + 60 * y + 7 * x, 255)


GRADIENT = Sprite(6, 4, gradient)
GREEN = Sprite(8, 8, lambda x, y: (0, 255, 0, 255))
RED = Sprite(8, 8, lambda x, y: (255, 0, 0, 255))


def mask(size: int) -> bytes:
    """The dim layer's hole square: opaque black, clear inside the disc of diameter size."""
    return Sprite(size, size, lambda x, y: (0, 0, 0, 0) if inside(x, y, size) else (0, 0, 0, 255)).pixels


def inside(x: int, y: int, size: int) -> bool:
    return math.dist((x + 0.5, y + 0.5), (size / 2, size / 2)) <= size / 2


def over(top: tuple[int, int, int, int], under: tuple[int, ...], opacity: int = 255) -> tuple[int, ...]:
    """A premultiplied pixel drawn at opacity over an opaque one."""
    source = [c * opacity / 255 for c in top]
    return tuple(round(s + u * (1 - source[3] / 255)) for s, u in zip(source[:3], under))


def near(a, b, slack: int = 1) -> bool:
    return all(abs(x - y) <= slack for x, y in zip(a, b))


@pytest.fixture(scope="module")
def shell():
    reason = missing()
    if reason:
        pytest.skip(reason)
    s = Shell()
    s.pointer().move(1000, 700)  # a mouse, which mutter shows the cursor for
    yield s
    s.stop()


@pytest.fixture
def receiver(shell):
    mark = len(shell.log())
    assert shell.value(CURSOR_VISIBLE)
    fake = FakeReceiver(shell)
    yield fake
    fake.kill()
    # Whatever a test sent, the shell logged no error for it.
    errors = [line for line in shell.log()[mark:].splitlines() if any(e in line for e in ERRORS)]
    assert not errors, "\n".join(errors)
    # And once the receiver has gone, nothing is left on screen.
    assert wait_until(lambda: shell.value(CURSOR_VISIBLE), 5), "the cursor stayed hidden"
    assert not shell.value(UNFOCUS_INHIBITED)


def settled(shell: Shell, area: tuple[int, int, int, int], check, scale: int = 1) -> Image:
    """The first screenshot of the area that passes check(image), or the last one taken."""
    shots = []
    wait_until(lambda: shots.append(shell.screenshot(*area, scale=scale)) or check(shots[-1]), 5, 0.1)
    return shots[-1]


def test_resend_is_asked_for_when_the_receiver_appears(receiver):
    assert wait_until(lambda: receiver.count("resend") == 1, 5), receiver.words


def test_the_drawing_stays_above_what_the_shell_adds_to_the_stage_later(shell):
    top = "global.stage.get_last_child().name"
    assert shell.value(top) == "korvel-big-pointer"
    shell.eval("global.stage.add_child(new imports.gi.Clutter.Actor({ name: 'later' }))")
    try:
        assert shell.value(top) == "korvel-big-pointer"
    finally:
        shell.eval("global.stage.get_children().find(a => a.name === 'later').destroy()")


def test_the_sprite_shows_its_pixels_one_to_one_where_placed_and_hides_the_cursor(shell, receiver):
    area = (296, 202, 16, 14)  # the sprite at (301, 207) with 5 pixels around it
    before = shell.screenshot(*area)

    def drawn(opacity: int):
        def check(shot: Image) -> bool:
            for x in range(shot.width):
                for y in range(shot.height):
                    sx, sy = x - 5, y - 5
                    if 0 <= sx < GRADIENT.width and 0 <= sy < GRADIENT.height:
                        expected = over(GRADIENT.pixel(sx, sy), before.rgb(x, y), opacity)
                    else:
                        expected = before.rgb(x, y)
                    if not near(shot.rgb(x, y), expected, 0 if opacity == 255 and (sx, sy) != (5, 3) else 1):
                        return False
            return True
        return check

    receiver.sprite(GRADIENT)
    receiver.state(sprite=True, x=301, y=207, alpha=255, hide_cursor=True)
    assert drawn(255)(settled(shell, area, drawn(255))), "the sprite's pixels are not on screen as sent"
    assert not shell.value(CURSOR_VISIBLE) and shell.value(UNFOCUS_INHIBITED)
    shell.pointer().move(1010, 700)  # mutter shows the cursor at each motion: it stays hidden
    assert not shell.value(CURSOR_VISIBLE)
    receiver.state(sprite=True, x=301, y=207, alpha=128, hide_cursor=False)
    assert drawn(128)(settled(shell, area, drawn(128))), "the sprite is not drawn at half opacity"
    assert shell.value(CURSOR_VISIBLE) and not shell.value(UNFOCUS_INHIBITED)


HOLE = (500, 300)
CENTRE = (960, 540)


def test_the_dim_layer_darkens_all_but_the_hole_and_the_sprite_is_above_it(shell, receiver):
    size = 40
    area = (HOLE[0] - 10, HOLE[1] - 10, size + 20, size + 20)
    corners = [(0, 0), (1919, 0), (0, 1079), (1919, 1079)]  # the panel's and the background's
    before = shell.screenshot(*area)
    before_corners = [shell.screenshot(x, y, 1, 1).rgb(0, 0) for x, y in corners]

    def dim_layer(alpha: int):
        def check(shot: Image) -> bool:
            for x in range(shot.width):
                for y in range(shot.height):
                    hx, hy = x - 10, y - 10
                    clear = 0 <= hx < size and 0 <= hy < size and inside(hx, hy, size)
                    if shot.rgb(x, y) != (before.rgb(x, y) if clear else over((0, 0, 0, alpha), before.rgb(x, y))):
                        return False
            return True
        return check

    # One mask for every alpha: the square and the bands give black at the alpha exactly,
    # as the layer-shell overlay's pixels do, at full and partial alphas.
    receiver.dim(size)
    for alpha in (255, 128, 77):
        receiver.state(dim=True, dim_alpha=alpha, hole_x=HOLE[0], hole_y=HOLE[1])
        assert dim_layer(alpha)(settled(shell, area, dim_layer(alpha))), f"the dim layer at {alpha} is not as sent"
        for (x, y), rgb in zip(corners, before_corners):
            assert shell.screenshot(x, y, 1, 1).rgb(0, 0) == over((0, 0, 0, alpha), rgb), (x, y, alpha)

    # The sprite in the hole, above the dim layer.
    receiver.sprite(GREEN)
    receiver.state(sprite=True, x=HOLE[0] + 16, y=HOLE[1] + 16, dim=True, dim_alpha=77, hole_x=HOLE[0],
                   hole_y=HOLE[1])
    green = lambda shot: shot.rgb(26, 26) == (0, 255, 0) and shot.rgb(33, 33) == (0, 255, 0)  # noqa: E731
    assert green(settled(shell, area, green)), "the sprite is not above the dim layer"

    # Nothing to show: everything goes.
    receiver.state()
    assert settled(shell, area, lambda shot: shot.data == before.data).data == before.data, "the drawing stayed"
    assert shell.screenshot(0, 0, 1, 1).rgb(0, 0) == before_corners[0]


def test_when_the_receiver_vanishes_the_drawing_goes_and_the_cursor_comes_back(shell, receiver):
    area = (HOLE[0] - 10, HOLE[1] - 10, 60, 60)
    before = shell.screenshot(*area)
    receiver.sprite(GREEN)
    receiver.dim(0)  # a dim layer without a hole
    receiver.state(sprite=True, x=HOLE[0], y=HOLE[1], dim=True, dim_alpha=200, hide_cursor=True)
    assert wait_until(lambda: shell.screenshot(*area).rgb(12, 12) == (0, 255, 0), 5), "the sprite did not show"
    assert shell.screenshot(*area).rgb(0, 0) == over((0, 0, 0, 200), before.rgb(0, 0))
    assert not shell.value(CURSOR_VISIBLE)
    receiver.kill()
    assert settled(shell, area, lambda shot: shot.data == before.data).data == before.data, "the drawing stayed"
    assert shell.value(CURSOR_VISIBLE)


def test_only_the_names_owner_is_listened_to(shell, receiver):
    area = (100, 400, 400, 100)
    receiver.sprite(GREEN)
    receiver.state(sprite=True, x=400, y=410)
    owners = settled(shell, area, lambda s: s.rgb(302, 12) == (0, 255, 0))
    assert owners.rgb(302, 12) == (0, 255, 0), "the owner's sprite did not show"
    stranger = FakeReceiver(shell, own_name=False)
    try:
        stranger.sprite(RED)
        stranger.dim(0)
        stranger.state(sprite=True, x=110, y=410, dim=True, dim_alpha=255, hide_cursor=True)
        shell.eval("1")  # after the stranger's signals on the shell's connection
        time.sleep(0.3)
        assert shell.screenshot(*area).data == owners.data, "a stranger's signals changed the drawing"
        assert shell.value(CURSOR_VISIBLE)
    finally:
        stranger.kill()


def test_bad_values_are_ignored_or_clamped(shell, receiver):
    area, corner = (700, 600, 20, 20), (0, 0, 12, 12)
    before = shell.screenshot(*corner)
    receiver.sprite(GREEN)
    receiver.dim(4)
    receiver.state(sprite=True, x=706, y=606)
    shows = lambda shot: shot.rgb(6, 6) == (0, 255, 0) and shot.rgb(13, 13) == (0, 255, 0)  # noqa: E731
    assert shows(settled(shell, area, shows))
    # None of these replaces the green sprite or the dim layer of alpha 100 with its 4 px hole.
    for name, signature, args in [
        ("Sprite", "(uuay)", [5000, 1, "00" * 20000]),  # wider than any sprite
        ("Sprite", "(uuay)", [4, 4, "ff" * 63]),  # a byte short
        ("Sprite", "(uuay)", [0, 0, ""]),
        ("Sprite", "(uuuay)", [1, 1, 1, "ff" * 4]),  # not the interface's signature
        ("Dim", "(uay)", [5000, "00" * 4]),
        ("Dim", "(uay)", [0, "00" * 4]),  # no hole, yet bytes
        ("Dim", "(uay)", [2, "00" * 16 * 4]),  # a 4 px square's bytes
        ("Dim", "(yuay)", [255, 0, ""]),  # not the interface's signature
        ("State", "(biiyb)", [False, 0, 0, 0, False]),
        ("State", "(biiybyiib)", [False, 0, 0, 0, False, 0, 0, 0, False]),
    ]:
        receiver.send(name, signature, *args)
    receiver.state(sprite=True, x=706, y=606, dim=True, dim_alpha=100, hole_x=0, hole_y=0)
    hole = lambda s: s.rgb(1, 1) == before.rgb(1, 1) and near(s.rgb(10, 10), over((0, 0, 0, 100), before.rgb(10, 10)))  # noqa: E731
    assert hole(settled(shell, corner, hole)), "a bad Dim replaced the good one"
    assert shows(shell.screenshot(*area)), "a bad Sprite replaced the good one"
    # Far off in every direction: clamped, so nothing shows and nothing complains.
    for x, y in [(2**31 - 1, 2**31 - 1), (-2**31, -2**31), (-2**31, 606), (706, 2**31 - 1)]:
        receiver.state(sprite=True, x=x, y=y, dim=True, dim_alpha=100, hole_x=x, hole_y=y, hide_cursor=True)
        assert wait_until(lambda: not shows(shell.screenshot(*area)), 5), (x, y)
    receiver.state(sprite=True, x=706, y=606)
    assert shows(settled(shell, area, shows)), "the sprite did not come back"
    # A scale that is not a number counts as 1; one beyond any monitor's is held to 4: the
    # sprite at a quarter of its place and size.
    receiver.state(sprite=True, x=0, y=0)
    receiver.state(sprite=True, x=706, y=606, scale=float("nan"))
    assert shows(settled(shell, area, shows)), "a scale that is not a number was not taken as 1"
    receiver.state(sprite=True, x=708, y=608, scale=1e9)
    quarter = lambda shot: shot.data == bytes([0, 255, 0, 255]) * 4 and not shows(shell.screenshot(*area))  # noqa: E731
    assert quarter(settled(shell, (177, 152, 2, 2), quarter)), "a huge scale was not held to 4"


def test_disabled_it_leaves_nothing_and_enabled_again_it_asks_for_the_state(shell, receiver):
    area = (900, 500, 20, 20)
    before = shell.screenshot(*area)
    receiver.sprite(GREEN)
    receiver.dim(0)
    receiver.state(sprite=True, x=906, y=506, dim=True, dim_alpha=128, hide_cursor=True)
    assert wait_until(lambda: shell.screenshot(*area).rgb(8, 8) == (0, 255, 0), 5)
    assert shell.value(LAYER_ON_STAGE) and not shell.value(CURSOR_VISIBLE)
    assert shell.extension_call("DisableExtension", UUID)
    try:
        assert wait_until(lambda: not shell.value(LAYER_ON_STAGE), 5), "the drawing's actors are still on the stage"
        assert shell.value(CURSOR_VISIBLE) and not shell.value(UNFOCUS_INHIBITED)
        assert shell.screenshot(*area).data == before.data
        resends = receiver.count("resend")
        receiver.state(sprite=True, x=906, y=506, hide_cursor=True)  # nobody listens now
        time.sleep(0.3)
        assert shell.screenshot(*area).data == before.data and shell.value(CURSOR_VISIBLE)
    finally:
        assert shell.extension_call("EnableExtension", UUID)
    assert wait_until(lambda: receiver.count("resend") > resends, 5), "no Resend after the extension came back"
    receiver.sprite(GREEN)
    receiver.state(sprite=True, x=906, y=506)
    assert wait_until(lambda: shell.screenshot(*area).rgb(8, 8) == (0, 255, 0), 5)


def test_above_a_fullscreen_window_a_click_at_the_sprite_reaches_the_window(shell, receiver):
    if not WITNESS.exists():
        pytest.skip(f"no witness at {WITNESS}")
    witness = Witness(subprocess.Popen([str(WITNESS)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                       env=shell.env))
    try:
        receiver.sprite(GREEN)
        receiver.state(sprite=True, x=956, y=536, hide_cursor=True)
        area = (950, 530, 20, 20)
        shows = lambda shot: shot.rgb(6, 6) == (0, 255, 0) and shot.rgb(13, 13) == (0, 255, 0)  # noqa: E731
        assert shows(settled(shell, area, shows)), "the sprite is not above the fullscreen window"
        # Until the window has the pointer (it may still be showing itself).
        assert wait_until(lambda: shell.pointer().move(959, 540) or shell.pointer().move(960, 540) or
                          witness.position() == (960.0, 540.0), 10, 0.2), witness.position()
        mark = witness.mark()
        shell.pointer().click()
        assert wait_until(lambda: len(witness.lines(mark, "button")) >= 2, 5), "the click did not reach the window"
        assert [(what, int(code)) for what, code, _, _ in witness.lines(mark, "button")] == [
            ("down", BTN_LEFT), ("up", BTN_LEFT)]
        assert not shell.value(CURSOR_VISIBLE)
    finally:
        witness.close()


@contextlib.contextmanager
def beside_the_x11_overlay(shell: Shell, start, settings: dict, line: str):
    """The same state on a composited X11 desktop over the same grey as the fullscreen
    witness window's, and on the shell through the receiver, the remote pointing at the
    centre. Yields (X11 desktop, the X11 point, the receiver on the shell, its remote, where
    the pointer is on the shell)."""
    from x11_desktop import missing_tools, overlay_reference
    if missing_tools() or not WITNESS.exists():
        pytest.skip(f"needs {', '.join(missing_tools()) or WITNESS}")
    at = (400, 300)
    witness = Witness(subprocess.Popen([str(WITNESS)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                       env=shell.env))
    try:
        with overlay_reference(at) as (x11, on_x11, x11_remote):
            on_gnome = start("native", ["--no-tray", "--no-bluetooth"], env=shell.receiver_env())
            with on_gnome.remote() as remote:
                assert remote.send_events([kr.hello("GNOME test", "iPhone")]) is not None
                assert not on_gnome.has_line(r"^Big pointer: off"), on_gnome.lines()
                for r, rem in ((on_x11, x11_remote), (on_gnome, remote)):
                    r.mark()
                    rem.send_events([kr.big_pointer(settings)])
                    r.wait_for(line, 10)
                air(remote, 0)
                here = wait_until(lambda: (lambda p: p if p and math.dist(p, CENTRE) <= 1 else None)(
                    witness.position()), 5)
                assert here, f"the pointer is not at the centre: {witness.position()}"
                yield x11, at, on_gnome, remote, (int(here[0]), int(here[1]))
    finally:
        witness.close()


def differences(x11, at: tuple[int, int], shot: Image, offsets: list | None = None) -> list:
    """The offsets (all of the square by default) at which the shell's screenshot of a
    square centred on the pointer differs from the X11 frame around `at`."""
    middle = shot.width // 2
    if offsets is None:
        offsets = [(dx, dy) for dx in range(-middle, middle + 1) for dy in range(-middle, middle + 1)]
    return [(dx, dy) for dx, dy in offsets if x11.rgb((at[0] + dx, at[1] + dy)) != shot.rgb(middle + dx, middle + dy)]


def test_the_receiver_shows_the_dot_with_the_x11_overlays_pixels_and_it_goes_when_off_or_killed(shell, start):
    """The same still Dot: the same pixels, the whole square around it (the shell's
    screenshots leave the cursor out)."""
    from x11_desktop import WITNESS_GREY
    still_dot = {"on": True, "style": "dot", "color": "#ff0000", "size": 4, "fade": False}
    with beside_the_x11_overlay(shell, start, still_dot, r"^big pointer: Dot, size 4$") as (
            x11, at, on_gnome, remote, here):
        area = (here[0] - 40, here[1] - 40, 81, 81)
        red = lambda shot: shot.rgb(40, 40)[0] > 200 and shot.rgb(40, 40)[1] < 60  # noqa: E731
        assert red(settled(shell, area, red)), "no Dot where the remote pointed"
        assert not shell.value(CURSOR_VISIBLE)
        settle(0.3)
        differ = differences(x11.pixels(), at, shell.screenshot(*area), )
        assert not differ, differ[:10]

        grey = WITNESS_GREY.to_bytes(3, "big") + b"\xff"
        cleared = lambda shot: shot.data == grey * (81 * 81)  # noqa: E731
        on_gnome.mark()
        remote.send_events([kr.big_pointer({"on": False})])
        on_gnome.wait_for(r"^big pointer: off$", 10)
        assert cleared(settled(shell, area, cleared)), "the Dot stayed after it was switched off"
        assert shell.value(CURSOR_VISIBLE)

        on_gnome.mark()
        remote.send_events([kr.big_pointer(still_dot)])
        on_gnome.wait_for(r"^big pointer: Dot, size 4$", 10)
        assert red(settled(shell, area, red)), "no Dot after it was switched on again"
        on_gnome.stop()  # SIGKILL: no word to the shell
        assert cleared(settled(shell, area, cleared)), "the Dot stayed after the receiver was killed"
        assert shell.value(CURSOR_VISIBLE)


def test_the_receivers_spot_dims_all_but_the_hole_with_the_x11_overlays_pixels_and_fades_out(shell, start):
    """Spot of size 1: a hole of 42 px in radius, the rest black at 0.45; the same pixels as
    the X11 overlay's in and around the hole (but for X11's cursor, which Spot leaves) and
    in the screen's corners. Still, it fades out and leaves nothing."""
    from x11_desktop import WITNESS_GREY, beside_the_cursors
    reach = 60
    offsets = beside_the_cursors(reach)
    spot = {"on": True, "style": "spot", "color": "#ff0000", "size": 1, "fade": False}
    with beside_the_x11_overlay(shell, start, spot, r"^big pointer: Spot, size 1$") as (
            x11, at, on_gnome, remote, here):
        area = (here[0] - reach, here[1] - reach, 2 * reach + 1, 2 * reach + 1)
        grey = WITNESS_GREY.to_bytes(3, "big")
        dimmed = tuple(round(c * (1 - 115 / 255)) for c in grey)
        same = lambda shot: not differences(x11.pixels(), at, shot, offsets)  # noqa: E731
        shot = settled(shell, area, same)
        assert shot.rgb(0, 0) == dimmed and shot.rgb(reach, reach) == tuple(grey), "no Spot where the remote pointed"
        assert same(shot), differences(x11.pixels(), at, shot, offsets)[:10]
        for x, y in [(0, 0), (1919, 0), (0, 1079), (1919, 1079)]:
            assert shell.screenshot(x, y, 1, 1).rgb(0, 0) == dimmed, (x, y)
        assert shell.value(CURSOR_VISIBLE)  # Spot leaves the cursor

        # Fading on: still for three seconds, it fades out.
        on_gnome.mark()
        remote.send_events([kr.big_pointer({**spot, "fade": True})])
        on_gnome.wait_for(r"^big pointer: Spot, size 1$", 10)
        cleared = lambda shot: shot.data == (grey + b"\xff") * (area[2] * area[3])  # noqa: E731
        assert wait_until(lambda: cleared(shell.screenshot(*area)), 6, 0.2), "the Spot did not fade out"
        assert shell.screenshot(0, 0, 1, 1).rgb(0, 0) == tuple(grey)


@pytest.mark.parametrize("logical", [True, False], ids=["logical layout", "physical layout"])
def test_at_scale_2_the_receivers_dot_has_korvel_pngs_pixels_in_either_layout(start, tmp_path, logical):
    """mutter's logical layout (fractional scaling) draws each stage pixel at the monitor's
    scale, the physical one draws stage pixels as they are: in both, the Dot at scale 2 has
    the pixels of korvel-png's Dot at 192 dpi, one to a device pixel, centred where the
    pointer is."""
    from test_pointer_gnome_feed import KORVEL_PNG, png_rgba
    from x11_desktop import WITNESS_GREY
    if not WITNESS.exists() or not KORVEL_PNG.exists():
        pytest.skip(f"needs {WITNESS} and {KORVEL_PNG}")
    subprocess.run([str(KORVEL_PNG), str(tmp_path), "pointer"], check=True, timeout=60, stdout=subprocess.DEVNULL)
    width, height, dot = png_rgba(tmp_path / "pointer-dot-size4-192dpi.png")
    grey = WITNESS_GREY.to_bytes(3, "big")
    shell = Shell(mutter_features=("scale-monitor-framebuffer",))
    witness = None
    try:
        shell.set_monitor(2, logical)
        witness = Witness(subprocess.Popen([str(WITNESS)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                           text=True, env=shell.env))
        receiver = start("native", ["--no-tray", "--no-bluetooth"], env=shell.receiver_env())
        with receiver.remote() as remote:
            assert remote.send_events([kr.hello("GNOME test", "iPhone")]) is not None
            remote.send_events([kr.big_pointer({"on": True, "style": "dot", "color": "#ff0000", "size": 4,
                                                "fade": False})])
            receiver.wait_for(r"^big pointer: Dot, size 4$", 10)
            air(remote, 0)
            # The middle of the layout, in stage pixels: 960 x 540 of them in the logical layout.
            middle = (480, 270) if logical else (960, 540)
            assert wait_until(lambda: math.dist(shell.value("global.get_pointer()")[:2], middle) <= 1, 5), \
                shell.value("global.get_pointer()")
            # The pointer in device pixels, and 160 x 160 of them around it; the shell's
            # screenshots take areas in half device pixels in both layouts at scale 2.
            pointer = [v * (2 if logical else 1) for v in shell.value("global.get_pointer()")[:2]]
            corner = [(v - 80) // 2 for v in pointer]
            left, top = (p - 2 * c - size // 2 for p, c, size in zip(pointer, corner, (width, height)))

            def expected(px: int, py: int) -> tuple[int, int, int]:
                dx, dy = px - left, py - top
                if not (0 <= dx < width and 0 <= dy < height):
                    return tuple(grey)
                r, g, b, a = dot[(dy * width + dx) * 4:(dy * width + dx) * 4 + 4]
                return tuple(round((c * a + u * (255 - a)) / 255) for c, u in zip((r, g, b), grey))

            def wrong(shot: Image) -> list:
                return [(px, py, shot.rgb(px, py), expected(px, py)) for py in range(160) for px in range(160)
                        if not near(shot.rgb(px, py), expected(px, py))]

            shot = settled(shell, (*corner, 80, 80), lambda s: not wrong(s), 2)
            assert not wrong(shot), wrong(shot)[:10]
    finally:
        if witness:
            witness.close()
        shell.stop()


BUTTON1_MASK = 1 << 8  # in the modifiers of global.get_pointer()


def test_when_the_monitor_changes_under_the_receiver_pointing_and_the_dot_follow(start):
    """The monitor changes while the receiver runs: scale 2 in the logical layout (the desktop
    becomes 960 x 540), then the physical layout (1920 x 1080 again), where mutter ends the
    remote desktop session; then scale 1, where the session goes on and takes new streams.
    Each time the receiver says so in one line, air pointing at the centre and the corners
    reaches them, the Dot is drawn where the pointer went, and a button held across the
    change stays down until let go."""
    shell = Shell(mutter_features=("scale-monitor-framebuffer",))
    try:
        receiver = start("native", ["--no-tray", "--no-bluetooth"],
                         env={**{k: shell.env[k] for k in ("XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS",
                                                            "WAYLAND_DISPLAY")}, "DISPLAY": None})
        pointer = lambda: shell.value("global.get_pointer()")  # noqa: E731
        with receiver.remote() as remote:
            assert remote.send_events([kr.hello("GNOME test", "iPhone")]) is not None
            remote.send_events([kr.big_pointer({"on": True, "style": "dot", "color": "#ff0000", "size": 4,
                                                "fade": False})])
            receiver.wait_for(r"^big pointer: Dot, size 4$", 10)
            # The left button held down: the remote's button, not a drag, which ends when pointing pauses.
            assert remote.send_events([kr.argument_event(kr.BUTTON, 0, 1)])
            assert wait_until(lambda: pointer()[2] & BUTTON1_MASK, 5), pointer()
            # (scale, logical layout, the desktop's size in stage pixels)
            for scale, logical, size in [(2, True, (960, 540)), (2, False, (1920, 1080)), (1, False, (1920, 1080))]:
                receiver.mark()
                shell.set_monitor(scale, logical)
                receiver.wait_for(r"^Desktop input: the monitors changed; pointing follows them \(1 monitor, "
                                  rf"{size[0]} x {size[1]}\)\.$", 10)
                right, bottom = size[0] - 1, size[1] - 1
                for yaw, pitch, place in [(0, 0, (size[0] // 2, size[1] // 2)), (2500, 2500, (0, 0)),
                                          (-2500, 2500, (right, 0)), (2500, -2500, (0, bottom)),
                                          (-2500, -2500, (right, bottom))]:
                    air(remote, yaw, pitch=pitch)
                    assert wait_until(lambda: math.dist(pointer()[:2], place) <= 1, 5), (logical, yaw, pitch, pointer())
                    if (yaw, pitch) != (0, 0):
                        continue
                    # The Dot's middle at the pointer: screenshots take areas in device pixels divided by the scale.
                    device = [v * (scale if logical else 1) for v in pointer()[:2]]
                    middle = 5 * scale
                    red = lambda shot: (lambda r, g, _: r > 200 and g < 60)(*shot.rgb(middle, middle))  # noqa: E731
                    shot = settled(shell, (device[0] // scale - 5, device[1] // scale - 5, 10, 10), red, scale)
                    assert red(shot), (scale, logical, shot.rgb(middle, middle))
                assert pointer()[2] & BUTTON1_MASK, f"the button was let go at the change to {size}"
            assert remote.send_events([kr.argument_event(kr.BUTTON, 0, 0)])
            assert wait_until(lambda: not pointer()[2] & BUTTON1_MASK, 5), pointer()
            # No word of the session's end, which is part of the change.
            assert [line for line in receiver.lines() if line.startswith("Desktop input:")][1:] == [
                "Desktop input: the monitors changed; pointing follows them (1 monitor, 960 x 540).",
                "Desktop input: the monitors changed; pointing follows them (1 monitor, 1920 x 1080).",
                "Desktop input: the monitors changed; pointing follows them (1 monitor, 1920 x 1080)."]
    finally:
        shell.stop()
