"""The big pointer of the native receiver on a private headless sway: a layer-shell
overlay that shows the Dot where the remote pointed (the receiver's own last position:
no Wayland client can read the pointer's), goes when it is switched off, lets a click
through to the witness window beneath it and, as Spot, dims everything but the hole.
Screenshots come from grim, as the compositor composes them; the same Dot on a
composited Xvfb desktop (x11_desktop) gives the same pixels."""

from __future__ import annotations

import math
import os
import re
import signal
import subprocess
import time

import pytest

import korvel_remote as kr
from conftest import wait_until
from gestures import air, settle, trackpad_move
from test_desktop_wayland import (compositor, desktop, own_desktop, wait_for, wayland_receiver,  # noqa: F401
                                  witness)  # (fixtures on this module's sway)
from wayland_desktop import missing
from x11_desktop import beside_the_cursors

RED_DOT = {"on": True, "style": "dot", "color": "#ff0000", "size": 4}
CENTRE = (960, 540)
BTN_LEFT = 0x110


class Frame:
    """A grim screenshot in binary PPM."""

    def __init__(self, data: bytes) -> None:
        fields = data.split(maxsplit=4)
        assert fields[0] == b"P6" and fields[3] == b"255", fields[:4]
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = fields[4]

    def rgb(self, p) -> tuple[int, int, int]:
        i = (p[1] * self.width + p[0]) * 3
        return tuple(self.pixels[i:i + 3])


def screenshot(wayland) -> Frame:
    path = os.path.join(wayland.private_folder(), "shot.ppm")
    subprocess.run(wayland.as_user() + ["grim", "-t", "ppm", path], env=wayland.env, check=True, timeout=10)
    with open(path, "rb") as f:
        return Frame(f.read())


def is_red(rgb) -> bool:
    r, g, b = rgb
    return r >= 200 and g <= 60 and b <= 60


def red_at(frame: Frame, p, half: int = 8) -> bool:
    """Red around p, where the compositor's own cursor doesn't cover it (below and right
    of its tip): Wayland lets no client hide the cursor."""
    return all(is_red(frame.rgb((p[0] + dx, p[1] + dy)))
               for dx in (-half, 0, half) for dy in (-half, 0, half) if dx < 0 or dy < 0)


def red_within(frame: Frame, p, inner: int, outer: int) -> list:
    return [(x, y) for x in range(p[0] - outer, p[0] + outer + 1, 2) for y in range(p[1] - outer, p[1] + outer + 1, 2)
            if inner <= math.dist((x, y), p) <= outer and is_red(frame.rgb((x, y)))]


@pytest.fixture(scope="module")
def wayland():
    desktop = compositor("sway")
    yield desktop
    desktop.stop()


@pytest.fixture(scope="module")
def remote(desktop):
    with desktop.remote() as r:
        assert r.send_events([kr.hello("Wayland test", "iPhone")])
        air(r, 0)  # the pointer to the centre, where every test shows the pointer
        settle()
        yield r


def back_to_centre(remote, witness) -> None:
    """The pointer where every test expects it."""
    air(remote, 0)
    wait_for("the pointer at the centre", witness.position, lambda p: abs(p[0] - CENTRE[0]) <= 1)


def switch(r, remote, settings: dict, line: str) -> None:
    r.mark()
    remote.send_events([kr.big_pointer(settings)])
    r.wait_for(line, 10)


def test_the_dot_shows_where_the_remote_pointed_stays_and_goes_when_off(wayland, desktop, remote, witness):
    assert not desktop.has_line(r"^Big pointer: off"), desktop.lines()
    switch(desktop, remote, RED_DOT, r"^big pointer: Dot, size 4$")
    # The Dot is 16.8 px in radius at scale 1: solid red in the middle, nothing red beyond its glow.
    assert wait_until(lambda: red_at(screenshot(wayland), CENTRE)), "no red dot where the remote pointed"
    assert not red_within(screenshot(wayland), CENTRE, 36, 80)
    # Another device moves the pointer (as the physical mouse would): the Dot stays where the remote left it.
    wayland.swaymsg("seat", "-", "cursor", "set", "300", "300")
    wait_for("the pointer at (300, 300)", witness.position, lambda p: p == (300.0, 300.0))
    settle(0.2)
    frame = screenshot(wayland)
    assert red_at(frame, CENTRE) and not red_within(frame, (300, 300), 0, 30)
    # The remote points elsewhere: the Dot goes there and leaves nothing behind.
    air(remote, -300)
    there = wait_for("the pointer to the right", witness.position, lambda p: p[0] > CENTRE[0] + 100)
    there = (int(there[0]), int(there[1]))
    assert wait_until(lambda: (lambda f: red_at(f, there) and not red_within(f, CENTRE, 0, 40))(screenshot(wayland))), \
        "the dot did not follow the remote"
    back_to_centre(remote, witness)
    switch(desktop, remote, {"on": False}, r"^big pointer: off$")
    assert wait_until(lambda: not red_within(screenshot(wayland), CENTRE, 0, 40)), "the dot is still on screen"


def test_a_click_at_the_dot_reaches_the_window_beneath(wayland, desktop, remote, witness):
    switch(desktop, remote, RED_DOT, r"^big pointer: Dot, size 4$")
    try:
        assert wait_until(lambda: red_at(screenshot(wayland), CENTRE)), "no red dot"
        mark = witness.mark()
        assert remote.send_events([kr.click()])
        got = wait_for("the click", lambda: witness.lines(mark, "button"), lambda b: len(b) >= 2)
        assert [(what, int(code)) for what, code, _, _ in got[:2]] == [("down", BTN_LEFT), ("up", BTN_LEFT)]
        assert all(math.dist((float(x), float(y)), CENTRE) <= 2 for _, _, x, y in got[:2]), got
    finally:
        switch(desktop, remote, {"on": False}, r"^big pointer: off$")


def test_spot_dims_all_but_the_hole(wayland, desktop, remote):
    far = [(100, 100), (1800, 1000), (CENTRE[0] + 80, CENTRE[1])]
    hole = [(CENTRE[0] - 30, CENTRE[1]), (CENTRE[0], CENTRE[1] - 30), (CENTRE[0] + 25, CENTRE[1] + 25)]
    # The witness's grey alone: the Dot of the test before has gone.
    before = wait_until(lambda: (lambda f: f if all(len(set(f.rgb(q))) == 1 for q in far + hole) else None)(
        screenshot(wayland)))
    assert before, "the screen did not come clear"
    # Size 1 at scale 1: a hole of 42 px; the rest at 0.45 black.
    switch(desktop, remote, {"on": True, "style": "spot", "size": 1}, r"^big pointer: Spot, size 1$")
    try:
        def dimmed():
            frame = screenshot(wayland)
            return all(abs(frame.rgb(q)[0] - round(before.rgb(q)[0] * 0.55)) <= 3 for q in far)

        assert wait_until(dimmed), "the screen is not dimmed"
        frame = screenshot(wayland)
        for q in hole:
            assert frame.rgb(q) == before.rgb(q), f"{q} in the hole is dimmed"
    finally:
        switch(desktop, remote, {"on": False}, r"^big pointer: off$")
    assert wait_until(lambda: screenshot(wayland).rgb(far[0]) == before.rgb(far[0])), "the dim layer stayed"


def test_the_dot_follows_trackpad_moves_summed(wayland, desktop, remote, witness):
    switch(desktop, remote, RED_DOT, r"^big pointer: Dot, size 4$")
    try:
        trackpad_move(remote, witness.position)  # (+120, -60) from the centre
        here = tuple(int(v) for v in witness.position())
        assert here[0] > CENTRE[0] + 100 and here[1] < CENTRE[1] - 50, here
        assert wait_until(lambda: (lambda f: red_at(f, here) and not red_within(f, CENTRE, 0, 40))(screenshot(wayland))), \
            f"the dot is not at {here}"
    finally:
        switch(desktop, remote, {"on": False}, r"^big pointer: off$")
        back_to_centre(remote, witness)


def test_the_dot_follows_the_output_scale_changed_while_it_shows(wayland, desktop, remote, witness):
    switch(desktop, remote, RED_DOT, r"^big pointer: Dot, size 4$")
    try:
        # 16.8 px in radius at scale 1.
        assert wait_until(lambda: (lambda f: red_at(f, CENTRE) and not red_within(f, CENTRE, 36, 80))(
            screenshot(wayland))), "no Dot at scale 1"
        desktop.mark()
        wayland.swaymsg("output", "HEADLESS-1", "scale", "2")
        desktop.wait_for(r"^big pointer: an output of 960x540 drawn in 1920x1080 pixels$", 10)
        air(remote, 0)  # the middle of the now 960x540 layout
        logical = wait_for("the pointer in the middle", witness.position, lambda p: abs(p[0] - CENTRE[0] / 2) <= 1)
        here = (int(logical[0]) * 2, int(logical[1]) * 2)  # in the output's own pixels, which grim's screenshot has
        # 33.6 px in radius: red 22 px from the middle, where at scale 1 there is glow only.
        assert wait_until(lambda: red_at(screenshot(wayland), here, 22)), "no Dot twice as big"
        assert not red_within(screenshot(wayland), here, 72, 160)
        desktop.mark()
        wayland.swaymsg("output", "HEADLESS-1", "scale", "1")
        desktop.wait_for(r"^big pointer: an output of 1920x1080 drawn in 1920x1080 pixels$", 10)
        back_to_centre(remote, witness)
        assert wait_until(lambda: (lambda f: red_at(f, CENTRE) and not red_within(f, CENTRE, 36, 80))(
            screenshot(wayland))), "the Dot did not come back to its size at scale 1"
    finally:
        switch(desktop, remote, {"on": False}, r"^big pointer: off$")
        wayland.swaymsg("output", "HEADLESS-1", "scale", "1")
        back_to_centre(remote, witness)


def redness(wayland, p) -> int:
    """How red the one pixel at p is: 255 for the Dot's solid red, 0 for the grey beneath."""
    path = os.path.join(wayland.private_folder(), "pixel.ppm")
    subprocess.run(wayland.as_user() + ["grim", "-t", "ppm", "-g", f"{p[0]},{p[1]} 1x1", path], env=wayland.env,
                   check=True, timeout=10)
    with open(path, "rb") as f:
        r, g, _ = Frame(f.read()).rgb((0, 0))
    return r - g


def test_a_still_pointer_fades_out_and_a_resting_remote_leaves_nothing(wayland, desktop, remote, witness):
    probe = (CENTRE[0] - 8, CENTRE[1] - 8)  # solid red in the Dot, clear of sway's cursor
    switch(desktop, remote, {**RED_DOT, "fade": True}, r"^big pointer: Dot, size 4$")
    try:
        # 3 s after the last move the Dot fades out over 0.4 s: its alpha falls, then nothing is left.
        assert wait_until(lambda: redness(wayland, probe) >= 200), "no Dot"
        seen = [redness(wayland, probe)]
        deadline = time.monotonic() + 8
        while seen[-1] > 0 and time.monotonic() < deadline:
            seen.append(redness(wayland, probe))
        assert seen[0] >= 200 and seen[-1] == 0, seen
        assert any(20 < v < 200 for v in seen), f"no step between shown and gone: {seen}"
        falling = [v for v in seen if v < 200]
        assert all(b <= a + 2 for a, b in zip(falling, falling[1:])), seen
        assert not red_within(screenshot(wayland), CENTRE, 0, 40)
        # A move brings it back; a remote that rests takes it away at once.
        air(remote, -100)
        moved = wait_for("the pointer moved", witness.position, lambda p: p[0] > CENTRE[0] + 30)
        moved = (int(moved[0]), int(moved[1]))
        assert wait_until(lambda: red_at(screenshot(wayland), moved)), "the Dot did not come back with a move"
        assert remote.send_events([kr.rest(True)])
        assert wait_until(lambda: not red_within(screenshot(wayland), moved, 0, 40), 2), "the Dot stayed at rest"
    finally:
        remote.send_events([kr.rest(False)])
        switch(desktop, remote, {"on": False}, r"^big pointer: off$")
        back_to_centre(remote, witness)


@pytest.mark.parametrize("how", [signal.SIGTERM, signal.SIGKILL])
def test_nothing_is_left_on_screen_when_the_receiver_ends(wayland, witness, how):
    r = wayland_receiver(wayland)
    try:
        with r.remote() as remote:
            assert remote.send_events([kr.hello("Wayland test", "iPhone")])
            air(remote, 0)
            switch(r, remote, RED_DOT, r"^big pointer: Dot, size 4$")
            assert wait_until(lambda: red_at(screenshot(wayland), CENTRE)), "no Dot"
            r.proc.send_signal(how)
            r.proc.wait(10)
            assert wait_until(lambda: not red_within(screenshot(wayland), CENTRE, 0, 40), 2), "the Dot stayed"
    finally:
        r.stop()


def test_find_with_the_pointer_off_shows_the_rings_alone(wayland, desktop, remote, witness):
    here = tuple(int(v) for v in witness.position())
    switch(desktop, remote, {"on": False, "color": "#ff0000"}, r"^big pointer: off$")
    remote.send_events([kr.big_pointer({"find": True})])
    # Rings around the pointer, from 10 px out to 170 px: red somewhere around it, never at the tip.
    rings = wait_until(lambda: red_within(screenshot(wayland), here, 8, 180), 1.2, 0.02)
    assert rings, "no ring on screen after a find request"
    assert min(math.dist(q, here) for q in rings) >= 7
    assert wait_until(lambda: not red_within(screenshot(wayland), here, 0, 180), 3), "the rings did not end"


def voluntary_switches(pid: int, thread: str) -> int:
    """How often the thread has given up the processor."""
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/comm") as f:
            if f.read().strip() != thread:
                continue
        with open(f"/proc/{pid}/task/{task}/status") as f:
            return int(re.search(r"^voluntary_ctxt_switches:\s+(\d+)$", f.read(), re.M)[1])
    raise AssertionError(f"no thread named {thread}")


ATTACHED_AT = re.compile(r"^\[\s*(\d+\.\d+)\]\s+-> wl_surface@\d+\.attach\(wl_buffer@", re.M)


def test_the_rings_are_drawn_once_a_frame_of_the_output_and_last_as_long():
    """The overlay waits for the output's frame callbacks: at 60 Hz and at 30 Hz a pass and a frame committed a refresh,
    where the loop's own pace makes 120 passes a second (each one rendering the rings), and the rings keep their 1.4 s.
    The other output, where nothing changes, gets no frames."""
    with own_desktop("sway", outputs=2, focus="HEADLESS-1", receiver_env={"WAYLAND_DEBUG": "client"}) as \
            (wayland, witness, r), r.remote() as remote:
        assert remote.send_events([kr.hello("Wayland test", "iPhone")])
        air(remote, 1000)  # on the left-hand output, the rings clear of the right-hand one
        wait_for("the pointer well inside the left-hand output", witness.position, lambda p: p and 200 < p[0] < 1700)
        switch(r, remote, {"on": False, "color": "#ff0000"}, r"^big pointer: off$")
        for refresh in (60, 30):
            wayland.swaymsg("--", "output", "HEADLESS-1", "mode", "--custom", f"1920x1080@{refresh}Hz")
            settle(0.3)
            before, start = voluntary_switches(r.proc.pid, "pointer"), time.monotonic()
            remote.send_events([kr.big_pointer({"find": True})])
            settle(1.2)
            switches = (voluntary_switches(r.proc.pid, "pointer") - before) / (time.monotonic() - start)
            settle(0.8)  # the rings end
    # A pass gives up the processor at least once (twice while it waits for a frame: the buffer comes back first),
    # so at 30 Hz fewer than 80 switches a second are fewer than 80 passes.
    assert switches < 80, f"{switches:.0f} switches a second at 30 Hz"
    # The frames committed (the receiver's Wayland messages, in ms), in two runs of the rings.
    frames = [float(t) for t in ATTACHED_AT.findall(r.stderr_text)]
    gap = max(range(1, len(frames)), key=lambda i: frames[i] - frames[i - 1])
    for refresh, run in ((60, frames[:gap]), (30, frames[gap:])):
        lasted = (run[-1] - run[0]) / 1000
        assert 1.3 <= lasted <= 1.4, (refresh, lasted)
        assert 0.7 * 1.4 * refresh <= len(run) <= 1.4 * refresh + 4, (refresh, len(run))


X11_AT = (400, 300)
GROUND = (0x60, 0x60, 0x60)  # the witness's grey, and the X11 ground's


@pytest.fixture(scope="module")
def x11_overlay():
    """A composited X11 desktop of the witness's grey with the pointer at X11_AT, and a
    receiver on it: the X11 overlay's pixels are those the Wayland overlay must have."""
    from x11_desktop import missing_tools, overlay_reference
    if missing_tools():
        pytest.skip(f"needs {', '.join(missing_tools())}")
    with overlay_reference(X11_AT) as reference:
        yield reference


@pytest.mark.parametrize("style, size, reach", [
    ("arrow", 4, 60),
    ("dot", 4, 40),
    ("halo", 4, 60),
    ("spot", 1, 60),  # its hole is 42 px in radius: the dim layer's edge is in the window
])
def test_every_style_has_the_pixels_of_the_x11_overlay(wayland, desktop, remote, witness, x11_overlay, style, size,
                                                      reach):
    """The same state over the same grey on a composited X11 desktop and on sway: the same pixels."""
    x11, x11_receiver, x11_remote = x11_overlay
    settings = {"on": True, "style": style, "color": "#ff0000", "size": size, "fade": False}
    line = rf"^big pointer: {style.capitalize()}, size {size}$"
    offsets = beside_the_cursors(reach)
    here = tuple(int(v) for v in witness.position())  # where sway put the pointer: the sent position

    def shown(frame, at) -> bool:
        return any(frame.rgb((at[0] + dx, at[1] + dy)) != GROUND for dx, dy in offsets[::7])

    def differ() -> list:
        on_x11, on_sway = x11.pixels(), screenshot(wayland)
        return [(dx, dy, on_x11.rgb((X11_AT[0] + dx, X11_AT[1] + dy)), on_sway.rgb((here[0] + dx, here[1] + dy)))
                for dx, dy in offsets
                if on_x11.rgb((X11_AT[0] + dx, X11_AT[1] + dy)) != on_sway.rgb((here[0] + dx, here[1] + dy))]

    switch(x11_receiver, x11_remote, settings, line)
    switch(desktop, remote, settings, line)
    try:
        assert wait_until(lambda: shown(x11.pixels(), X11_AT) and shown(screenshot(wayland), here)), "nothing shows"
        assert wait_until(lambda: not differ(), 5), differ()[:10]
    finally:
        switch(x11_receiver, x11_remote, {"on": False}, r"^big pointer: off$")
        switch(desktop, remote, {"on": False}, r"^big pointer: off$")
    assert wait_until(lambda: not shown(x11.pixels(), X11_AT) and not shown(screenshot(wayland), here)), \
        "the pointer stayed on screen"


def test_the_dot_comes_back_with_a_restarted_compositor():
    with own_desktop("sway", witness=False) as (wayland, _, r), r.remote() as remote:
        assert remote.send_events([kr.hello("Wayland test", "iPhone")])
        switch(r, remote, RED_DOT, r"^big pointer: Dot, size 4$")
        wayland.end()
        r.wait_for(r"^Big pointer: lost the Wayland compositor \(.+\)\. It shows again when the compositor is back\.$",
                   10)
        wayland.start()
        witness = wayland.witness()
        try:
            r.wait_for(r"^Big pointer: the Wayland compositor is back\.$", 10)

            def shows() -> bool:
                air(remote, 0, 0.3)  # the input back end finds the compositor again at the next input
                here = witness.position()
                return here is not None and red_at(screenshot(wayland), (int(here[0]), int(here[1])))
            assert wait_until(shows, timeout=10), "no Dot after the compositor came back"
        finally:
            witness.close()
        assert r.proc.poll() is None


def test_on_two_outputs_the_dot_shows_on_the_one_pointed_at_and_follows_one_added_and_disabled():
    # The witness fills the right-hand output: its x is the layout's less 1920.
    with own_desktop("sway", outputs=2, focus="HEADLESS-2") as (wayland, witness, r), r.remote() as remote:
        assert remote.send_events([kr.hello("Wayland test", "iPhone")])
        air(remote, -300)
        x, y = wait_for("the pointer on the right-hand output", witness.position, lambda p: p and p[0] > 50)
        here = (1920 + int(x), int(y))
        switch(r, remote, RED_DOT, r"^big pointer: Dot, size 4$")
        assert wait_until(lambda: red_at(screenshot(wayland), here)), f"no Dot at {here} of the layout"
        # A third output to the right: the layout grows, and the Dot goes where the remote points on it.
        wayland.swaymsg("create_output")
        air(remote, -2500)
        frame = wait_until(lambda: (lambda f: f if f.width > 3840 and red_within(f, (f.width - 20, 540), 0, 16) else None)(
            screenshot(wayland)))
        assert frame, "no Dot on the added output"
        # The added output is disabled (sway 1.7 keeps its global and our surface on it): the
        # Dot is where the remote points on the two left; enabled again, it shows there again.
        wayland.swaymsg("output", "HEADLESS-3", "disable")
        air(remote, -300)
        x, y = wait_for("the pointer on the right-hand output", witness.position, lambda p: p and 50 < p[0] < 1900)
        here = (1920 + int(x), int(y))
        assert wait_until(lambda: red_at(screenshot(wayland), here)), f"no Dot at {here} with the output disabled"
        wayland.swaymsg("output", "HEADLESS-3", "enable")
        air(remote, -2500)
        assert wait_until(lambda: red_within(screenshot(wayland), (5740, 540), 0, 16)), "no Dot on the output back"
        assert r.proc.poll() is None and not r.has_line(r"^Big pointer: lost"), r.lines()


def test_on_kwin_at_one_and_a_half_the_dot_has_the_pixels_of_the_x11_overlay_at_144_dpi(x11_overlay):
    """KWin offers fractional scale: its 1920x1080 output at 1.5 is drawn in 2880x1620 pixels,
    which must be the X11 overlay's at 144 DPI. KWin tells a surface its scale only once its
    first buffer is there: the first surface shows a clear pixel first, and no frame is ever
    drawn at 1; a surface made when the Dot shows again starts at the scale already known. KWin's screenshot
    interface needs OpenGL compositing, which isn't here: KWin shows its output in a window on
    an Xvfb instead, whose framebuffer has the pixels as KWin composed them."""
    from x11_desktop import Desktop

    x11, x11_receiver, x11_remote = x11_overlay
    still_dot = {**RED_DOT, "fade": False}
    offsets = beside_the_cursors(60, 1.5)
    reason = missing("kwin")
    if reason:
        pytest.skip(reason)
    host = Desktop(2880, 1620)
    x11.set_dpi(144)
    try:
        switch(x11_receiver, x11_remote, still_dot, r"^big pointer: Dot, size 4$")
        try:
            with own_desktop("kwin", scale=1.5, host=host.name) as (_, witness, r), r.remote() as remote:
                assert remote.send_events([kr.hello("Wayland test", "iPhone")])
                back_to_centre(remote, witness)
                switch(r, remote, still_dot, r"^big pointer: Dot, size 4$")
                r.wait_for(r"^big pointer: an output of 1920x1080 drawn in 2880x1620 pixels$", 10)
                # The sent position in KWin's pixels, halves rounded up as the overlay does.
                here = tuple(math.floor(v * 1.5 + 0.5) for v in witness.position())

                def differ() -> list:
                    on_x11, on_kwin = x11.pixels(), host.pixels()
                    return [(dx, dy, on_x11.rgb((X11_AT[0] + dx, X11_AT[1] + dy)),
                             on_kwin.rgb((here[0] + dx, here[1] + dy)))
                            for dx, dy in offsets
                            if on_x11.rgb((X11_AT[0] + dx, X11_AT[1] + dy)) != on_kwin.rgb((here[0] + dx, here[1] + dy))]

                # 25.2 px in radius at 1.5: solid red 14 px from the middle.
                assert wait_until(lambda: red_at(host.pixels(), here, 14) and red_at(x11.pixels(), X11_AT, 14)), \
                    "no Dot"
                assert wait_until(lambda: not differ(), 5), differ()[:10]
                mark = witness.mark()
                assert remote.send_events([kr.click()])
                got = wait_for("the click", lambda: witness.lines(mark, "button"), lambda b: len(b) >= 2)
                assert [(what, int(code)) for what, code, _, _ in got[:2]] == [("down", BTN_LEFT), ("up", BTN_LEFT)]
                switch(r, remote, {"on": False}, r"^big pointer: off$")
                assert wait_until(lambda: not red_within(host.pixels(), here, 0, 40)), "the Dot stayed"
                switch(r, remote, still_dot, r"^big pointer: Dot, size 4$")
                assert wait_until(lambda: not differ(), 5), differ()[:10]
                assert not [line for line in r.lines() if "drawn in 1920x1080" in line], r.lines()
                assert not r.has_line(r"protocol error|^Big pointer: lost"), r.lines()
        finally:
            switch(x11_receiver, x11_remote, {"on": False}, r"^big pointer: off$")
    finally:
        x11.set_dpi(96)
        host.stop()


def red_points(frame, width: int, height: int, step: int = 4) -> list:
    """The red pixels of a frame's top-left width x height, on a grid."""
    return [(x, y) for y in range(0, height, step) for x in range(0, width, step) if is_red(frame.rgb((x, y)))]


def test_on_kwin_an_output_removed_under_the_dot_takes_its_surface_and_the_dot_shows_on_the_other():
    """KWin's X11 windowed back end shows each output in a window of its own on an Xvfb, and
    removes the output whose window is closed, closing the layer surface on it."""
    from x11_desktop import Desktop

    reason = missing("kwin")
    if reason:
        pytest.skip(reason)
    host = Desktop(3840, 1080)
    try:
        with own_desktop("kwin", outputs=2, witness=False, host=host.name) as (wayland, _, r), r.remote() as remote:
            wayland.outputs_side_by_side()
            assert remote.send_events([kr.hello("Wayland test", "iPhone")])
            air(remote, -300)  # right of the middle of the 3840x1080 layout: on the second output
            switch(r, remote, RED_DOT, r"^big pointer: Dot, size 4$")
            on_second = wait_until(lambda: (lambda red: red if red and all(x > 1960 for x, _ in red) else None)(
                red_points(host.pixels(), 3840, 1080)))
            assert on_second, "no Dot on the second output"
            wayland.close_output(1)
            air(remote, 0)  # the middle of the one output left
            assert wait_until(lambda: red_at(host.pixels(), CENTRE)), "no Dot on the output left"
            assert all(x < 1920 for x, _ in red_points(host.pixels(), 3840, 1080))
            assert r.proc.poll() is None, r.lines()
            assert not r.has_line(r"protocol error|^Big pointer: (lost|the compositor closed)"), r.lines()
    finally:
        host.stop()


CLOSE_EVERY_WINDOW = """
function close(window) { window.closeWindow(); }
workspace.clientList().forEach(close);
workspace.clientAdded.connect(close);
"""


def test_on_kwin_a_closed_surface_is_made_again_a_second_later_however_often_it_is_closed():
    """A KWin script closes every window, the overlay's layer surface among them, on an output that stays."""
    from x11_desktop import Desktop

    reason = missing("kwin")
    if reason:
        pytest.skip(reason)
    host = Desktop(1920, 1080)
    try:
        # The receiver's Wayland messages on its standard error: the surfaces it asks for.
        with own_desktop("kwin", witness=False, host=host.name, receiver_env={"WAYLAND_DEBUG": "client"}) as \
                (wayland, _, r), r.remote() as remote:
            assert remote.send_events([kr.hello("Wayland test", "iPhone")])
            air(remote, 0)
            switch(r, remote, {**RED_DOT, "fade": False}, r"^big pointer: Dot, size 4$")
            assert wait_until(lambda: red_at(host.pixels(), CENTRE)), "no Dot"
            wayland.run_script("closer", CLOSE_EVERY_WINDOW)
            r.wait_for(r"^Big pointer: the compositor closed the overlay on the output at 0,0; a new one is made there "
                       r"a second after each close\.$")
            assert wait_until(lambda: not red_at(host.pixels(), CENTRE), 1), "the closed surface still shows"
            settle(3.5)  # each surface made again is closed at once
            wayland.unload_script("closer")
            assert wait_until(lambda: red_at(host.pixels(), CENTRE), 3), "the Dot did not come back"
            settle(1.5)
            assert red_at(host.pixels(), CENTRE), "the Dot went again"
            assert len([line for line in r.lines() if "the compositor closed" in line]) == 1, r.lines()
            assert r.proc.poll() is None and not r.has_line(r"protocol error|^Big pointer: lost"), r.lines()
        # The first surface, one a second while they were closed at once, and the one that stayed.
        made = r.stderr_text.count(".get_layer_surface(")
        assert 4 <= made <= 7, made
    finally:
        host.stop()
