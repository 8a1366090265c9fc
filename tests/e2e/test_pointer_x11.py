"""The big pointer of the native receiver on X11, on private Xvfb desktops with and
without a compositor: what a remote switches on shows up in the server's framebuffer
at the pointer, follows it, lets clicks through, hides the cursor while it replaces
it, and gives the cursor back on every way out."""

import math

import pytest

import korvel_remote
from conftest import available, wait_until
from x11_desktop import Desktop, missing_tools

pytestmark = pytest.mark.skipif(bool(missing_tools()) or available("native") is not None,
                                reason=f"needs {', '.join(missing_tools()) or 'the native receiver'}")

RED_DOT = {"on": True, "style": "dot", "color": "#ff0000", "size": 4}
NO_COMPOSITOR = r"^Big pointer: no compositor, so the pointer has hard edges and Spot doesn't dim the screen\.$"


def is_red(rgb) -> bool:
    r, g, b = rgb
    return r >= 200 and g <= 60 and b <= 60


def red_at(desktop, p, half: int = 8) -> bool:
    frame = desktop.pixels()
    return all(is_red(frame.rgb((p[0] + dx, p[1] + dy))) for dx in (-half, 0, half) for dy in (-half, 0, half))


def red_within(desktop, p, radius: int) -> list:
    frame = desktop.pixels()
    return [(x, y) for x in range(p[0] - radius, p[0] + radius + 1, 2) for y in range(p[1] - radius, p[1] + radius + 1, 2)
            if math.dist((x, y), p) <= radius and is_red(frame.rgb((x, y)))]


def red_beyond(desktop, p, inner: int, outer: int) -> list:
    frame = desktop.pixels()
    return [(x, y) for x in range(p[0] - outer, p[0] + outer + 1, 2) for y in range(p[1] - outer, p[1] + outer + 1, 2)
            if inner < math.dist((x, y), p) <= outer and is_red(frame.rgb((x, y)))]


def cursor_shows(desktop, p) -> bool:
    """The arrow cursor's black body below and right of its tip, where the Arrow and the
    Dot of the big pointer are filled with their colour."""
    frame = desktop.pixels()
    for x in range(p[0] + 1, p[0] + 4):
        for y in range(p[1] + 5, p[1] + 11):
            rgb = frame.rgb((x, y))
            if max(rgb) < 40 or min(rgb) > 215:
                return True
    return False


def cursor_hidden(desktop, p) -> bool:
    """The server takes the software cursor off the framebuffer for a moment while it draws
    under it, so one look without the cursor proves nothing: it must stay away."""
    for _ in range(6):
        if cursor_shows(desktop, p):
            return False
        wait_until(lambda: False, 0.05)
    return True


def cursor_visible(desktop, p) -> bool:
    return wait_until(lambda: cursor_shows(desktop, p), 2)


@pytest.fixture(scope="module", params=["composited", "plain"])
def desktop(request):
    d = Desktop()
    try:
        if request.param == "composited":
            d.start_compositor()
        yield d
    finally:
        d.stop()


@pytest.fixture
def pointer_receiver(desktop, start):
    desktop.set_dpi(96)
    desktop.move_pointer(400, 300)
    r = start("native", ["--print", "--no-tray", "--no-bluetooth"], env={"DISPLAY": desktop.name,
                                                                          "WAYLAND_DISPLAY": None})
    r.port
    return r


def switch(r, remote, settings: dict, line: str) -> None:
    r.mark()
    remote.send_events([korvel_remote.big_pointer(settings)])
    r.wait_for(line, 10)


def test_dot_follows_the_pointer_hides_the_cursor_and_goes_when_off(desktop, pointer_receiver):
    r = pointer_receiver
    assert r.has_line(NO_COMPOSITOR) != (desktop.compositor is not None)
    a, b = (400, 300), (900, 500)
    assert cursor_visible(desktop, a), "no cursor before the pointer is on"
    with r.remote() as remote:
        assert remote.send_events([korvel_remote.hello()]) is not None
        switch(r, remote, RED_DOT, r"^big pointer: Dot, size 4$")
        # The dot is 16.8 px in radius at 96 DPI, solid red in the middle, and nothing red
        # lies beyond its glow; the system cursor is hidden while it shows.
        assert wait_until(lambda: red_at(desktop, a)), "no red dot at the pointer"
        assert not red_beyond(desktop, a, 36, 80)
        assert cursor_hidden(desktop, a)

        desktop.move_pointer(*b)
        assert wait_until(lambda: red_at(desktop, b) and not red_within(desktop, a, 30)), "the dot did not follow"

        switch(r, remote, {"on": False}, r"^big pointer: off$")
        assert wait_until(lambda: not red_within(desktop, b, 40)), "the red dot is still on screen"
        assert cursor_visible(desktop, b), "the cursor did not come back"


def test_at_twice_the_dpi_the_dot_is_twice_as_big(desktop, pointer_receiver):
    r = pointer_receiver
    p = (400, 300)
    desktop.set_dpi(192)
    with r.remote() as remote:
        assert remote.send_events([korvel_remote.hello()]) is not None
        switch(r, remote, RED_DOT, r"^big pointer: Dot, size 4$")
        # Radius 33.6 px now: solid red 17 to 24 px from the tip, where 96 DPI has only
        # the outline and the glow.
        assert wait_until(lambda: red_at(desktop, p, 17)), "the dot is not twice as big"
        assert not red_beyond(desktop, p, 70, 110)


@pytest.mark.parametrize("style, hidden", [("arrow", True), ("dot", True), ("halo", False), ("spot", False)])
def test_arrow_and_dot_hide_the_cursor_halo_and_spot_leave_it(desktop, pointer_receiver, style, hidden):
    r = pointer_receiver
    p = (400, 300)
    with r.remote() as remote:
        assert remote.send_events([korvel_remote.hello()]) is not None
        switch(r, remote, {"on": True, "style": style, "color": "#ff0000"}, rf"^big pointer: {style.title()}, size 4$")
        if style != "spot":
            assert wait_until(lambda: red_within(desktop, p, 60)), "nothing red on screen"
        seen = wait_until(lambda: cursor_hidden(desktop, p), 5) if hidden else cursor_visible(desktop, p)
        assert seen, f"the cursor is {'visible' if hidden else 'hidden'} with {style}"
        # And it stays so once the pointer and the sprite have moved.
        q = (p[0] + 200, p[1] + 100)
        desktop.move_pointer(*q)
        if style in ("arrow", "dot"):
            assert wait_until(lambda: red_at(desktop, (q[0] + 2, q[1] + 8), 1) and not red_within(desktop, p, 12))
        else:
            wait_until(lambda: False, 0.3)
        assert cursor_hidden(desktop, q) if hidden else cursor_visible(desktop, q)
        desktop.move_pointer(*p)


def test_find_with_the_pointer_off_shows_the_rings_alone(desktop, pointer_receiver):
    r = pointer_receiver
    p = (400, 300)
    with r.remote() as remote:
        assert remote.send_events([korvel_remote.hello()]) is not None
        switch(r, remote, {"on": False, "color": "#ff0000"}, r"^big pointer: off$")
        remote.send_events([korvel_remote.big_pointer({"find": True})])
        # Rings around the pointer, from 10 px out to 170 px: red somewhere around it, never at the tip,
        # and the cursor stays visible.
        rings = wait_until(lambda: red_beyond(desktop, p, 8, 180), 1.2, 0.02)
        assert rings, "no ring on screen after a find request"
        assert min(math.dist(q, p) for q in rings) >= 7
        assert cursor_visible(desktop, p)
        assert wait_until(lambda: not red_within(desktop, p, 180), 3), "the rings did not end"


NO_SCALE = {"GDK_SCALE": None, "QT_SCALE_FACTOR": None, "QT_SCREEN_SCALE_FACTORS": None}


def test_without_xft_dpi_bogus_sizes_count_for_nothing_and_the_desktops_own_scale_does(start):
    d = Desktop()
    try:
        d.set_dpi(None)
        # A projector that claims 40 mm (406 DPI) and a television that claims 1210 mm (13 DPI).
        d.set_monitors(["left 640/40x720/45+0+0", "right 640/1210x720/680+640+0"])
        left, right = (300, 300), (960, 300)
        env = {"DISPLAY": d.name, "WAYLAND_DISPLAY": None, **NO_SCALE}
        for scale in ({}, {"QT_SCREEN_SCALE_FACTORS": "right=2"}):
            d.move_pointer(*left)
            r = start("native", ["--print", "--no-tray", "--no-bluetooth"], env={**env, **scale})
            with r.remote() as remote:
                assert remote.send_events([korvel_remote.hello()]) is not None
                switch(r, remote, RED_DOT, r"^big pointer: Dot, size 4$")
                # 16.8 px in radius at scale 1: solid red 8 px out, none 17 px out.
                assert wait_until(lambda: red_at(d, left) and not red_at(d, left, 17)), f"not the 1x dot {scale}"
                d.move_pointer(*right)
                if scale:  # twice that where the desktop scales that monitor by 2
                    assert wait_until(lambda: red_at(d, right, 17)), "the dot was not redrawn at the right's scale"
                else:
                    assert wait_until(lambda: red_at(d, right) and not red_at(d, right, 17)), "not the 1x dot"
            r.stop()
    finally:
        d.stop()


def test_the_cursor_comes_back_when_the_receiver_is_killed(desktop, pointer_receiver):
    r = pointer_receiver
    p = (400, 300)
    with r.remote() as remote:
        assert remote.send_events([korvel_remote.hello()]) is not None
        switch(r, remote, RED_DOT, r"^big pointer: Dot, size 4$")
        assert wait_until(lambda: red_at(desktop, p) and cursor_hidden(desktop, p))
    r.stop()  # SIGKILL: no code of the receiver runs
    assert wait_until(lambda: cursor_shows(desktop, p) and not red_within(desktop, p, 20)), \
        "the cursor stayed hidden after the receiver was killed"


def test_a_click_at_the_pointer_reaches_the_window_below(desktop, pointer_receiver):
    from Xlib import X

    r = pointer_receiver
    p = (400, 300)
    x = desktop.x
    below = x.screen().root.create_window(300, 200, 200, 200, 0, x.screen().root_depth, X.InputOutput,
                                          X.CopyFromParent, background_pixel=x.screen().black_pixel,
                                          override_redirect=True, event_mask=X.ButtonPressMask)
    below.map()
    x.sync()
    try:
        with r.remote() as remote:
            assert remote.send_events([korvel_remote.hello()]) is not None
            switch(r, remote, RED_DOT, r"^big pointer: Dot, size 4$")
            assert wait_until(lambda: red_at(desktop, p)), "no red dot over the window"
            assert x.screen().root.query_pointer().child == below, "the pointer is over the overlay"
            desktop.click()
            pressed = wait_until(lambda: any(x.next_event().type == X.ButtonPress for _ in range(x.pending_events())),
                                 5)
            assert pressed, "the click did not reach the window below the dot"
    finally:
        below.destroy()
        x.sync()


def test_spot_dims_all_but_the_hole_with_a_compositor(desktop, pointer_receiver):
    r = pointer_receiver
    p = (400, 300)
    far = [(100, 100), (1200, 650), (p[0] + 80, p[1])]
    before = desktop.pixels()
    with r.remote() as remote:
        assert remote.send_events([korvel_remote.hello()]) is not None
        # Size 1 at 96 DPI: a hole of 42 px; the rest at 0.45 black.
        switch(r, remote, {"on": True, "style": "spot", "size": 1}, r"^big pointer: Spot, size 1$")
        if desktop.compositor is None:
            # No dim layer: after a few passes the screen is still as it was.
            assert wait_until(lambda: False, 0.5) is False
            after = desktop.pixels()
            assert all(after.rgb(q) == before.rgb(q) for q in far)
            return

        def dimmed():
            frame = desktop.pixels()
            return all(abs(frame.rgb(q)[0] - round(before.rgb(q)[0] * 0.55)) <= 3 for q in far)

        assert wait_until(dimmed), "the screen is not dimmed"
        frame = desktop.pixels()
        for q in [(p[0] - 30, p[1]), (p[0], p[1] - 30), (p[0] + 25, p[1] + 25)]:
            assert frame.rgb(q) == before.rgb(q), f"{q} in the hole is dimmed"
        # Spot leaves the system cursor visible.
        assert cursor_visible(desktop, p)


def test_a_compositor_that_starts_and_stops_is_noticed(start):
    d = Desktop()
    try:
        d.move_pointer(400, 300)
        r = start("native", ["--print", "--no-tray", "--no-bluetooth"], env={"DISPLAY": d.name,
                                                                              "WAYLAND_DISPLAY": None})
        r.wait_for(NO_COMPOSITOR, 10)
        with r.remote() as remote:
            assert remote.send_events([korvel_remote.hello()]) is not None
            switch(r, remote, {"on": True, "style": "spot", "size": 1}, r"^big pointer: Spot, size 1$")
            d.start_compositor()
            r.wait_for(r"^Big pointer: a compositor runs now: soft edges, and Spot dims the screen\.$", 10)
            # xcompmgr paints the root grey (128): the dim layer makes it 70.
            assert wait_until(lambda: d.pixels().rgb((100, 100))[0] <= 75), "no dimming once the compositor runs"
            d.stop_compositor()
            r.wait_for(r"^Big pointer: the compositor stopped: hard edges, and Spot doesn't dim the screen\.$", 10)
            switch(r, remote, RED_DOT, r"^big pointer: Dot, size 4$")
            assert wait_until(lambda: red_at(d, (400, 300))), "no dot after the compositor stopped"
    finally:
        d.stop()


def test_the_x_server_going_away_leaves_the_receiver_running(start):
    d = Desktop()
    try:
        r = start("native", ["--print", "--no-tray", "--no-bluetooth"], env={"DISPLAY": d.name,
                                                                              "WAYLAND_DISPLAY": None})
        with r.remote() as remote:
            assert remote.send_events([korvel_remote.hello()]) is not None
            switch(r, remote, RED_DOT, r"^big pointer: Dot, size 4$")
            assert wait_until(lambda: red_at(d, (400, 300)) if d.move_pointer(400, 300) is None else False)
            d.stop()
            r.wait_for(r"^Big pointer: off, the X server went away\.$", 10)
            switch(r, remote, {"on": True, "style": "arrow"}, r"^big pointer: Arrow, size 4$")
            assert remote.send_events([korvel_remote.hello()]) is not None, "the receiver stopped answering"
        assert r.proc.poll() is None, f"the receiver ended: {r.stderr_text}"
    finally:
        d.stop()


def test_an_x_error_is_logged_and_the_pointer_goes_on(desktop, pointer_receiver):
    r = pointer_receiver
    p = (400, 300)
    x = desktop.x
    with r.remote() as remote:
        assert remote.send_events([korvel_remote.hello()]) is not None
        switch(r, remote, RED_DOT, r"^big pointer: Dot, size 4$")
        assert wait_until(lambda: red_at(desktop, p))
        # Any client may destroy any window: the receiver's next move of it fails.
        for w in x.screen().root.query_tree().children:
            if w.get_wm_name() == "KorvelPointer":
                w.destroy()
        x.sync()
        desktop.move_pointer(600, 400)
        r.wait_for(r"^Big pointer: X error BadWindow .*\(request \d+\.\d+\); going on\.$", 10)
        assert remote.send_events([korvel_remote.hello()]) is not None, "the receiver stopped answering"
    assert r.proc.poll() is None, f"the receiver ended: {r.stderr_text}"


@pytest.mark.parametrize("env, reason", [
    ({"DISPLAY": None, "WAYLAND_DISPLAY": None}, r"no X display \(DISPLAY is not set\)"),
    ({"DISPLAY": ":4999", "WAYLAND_DISPLAY": None}, r'can\'t open the X display ":4999"'),
    ({"WAYLAND_DISPLAY": "korvel-none"}, r"can't connect to the Wayland display korvel-none \(.+\)"),
])
def test_without_an_x_desktop_the_pointer_is_off_and_start_up_goes_on(start, env, reason):
    r = start("native", ["--print", "--no-tray", "--no-bluetooth"], env=env)
    r.wait_lines([rf"^Big pointer: off, {reason}\.$", r'^Korvel receiver ".*"$', r"^Wi-Fi: UDP port [1-9]\d* on .+$"])
    with r.remote() as remote:
        assert remote.send_events([korvel_remote.hello()]) is not None
        remote.send_events([korvel_remote.big_pointer(RED_DOT)])
        assert remote.send_events([korvel_remote.hello()]) is not None
    assert not r.has_line(r"^big pointer:"), "the engine has no big pointer to drive"
