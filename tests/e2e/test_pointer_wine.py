"""The big pointer under Wine on the Xvfb display: what a remote switches on shows up
in a screenshot of the root window at the pointer's position, and goes again."""

import math
import os
import re
import shutil
import subprocess
import time

import pytest

import korvel_remote
from conftest import start_receiver, stop_stray_wine, wait_until

POINTER = (700, 500)
PIXEL = re.compile(r"^(\d+),(\d+): \((\d+),(\d+),(\d+)")

pytestmark = pytest.mark.skipif(not os.environ.get("DISPLAY") or shutil.which("import") is None
                                or shutil.which("xdotool") is None,
                                reason="needs an X display, ImageMagick's import and xdotool")


def screenshot(cx: int, cy: int, half: int) -> dict:
    """Pixels of the root window around (cx, cy): {(x, y): (r, g, b)} in screen coordinates."""
    x0, y0 = cx - half, cy - half
    text = subprocess.run(["import", "-window", "root", "-crop", f"{2 * half}x{2 * half}+{x0}+{y0}",
                           "-depth", "8", "txt:-"], capture_output=True, text=True, timeout=30).stdout
    pixels = {}
    for line in text.splitlines():
        m = PIXEL.match(line)
        if m:
            x, y, r, g, b = map(int, m.groups())
            pixels[(x + x0, y + y0)] = (r, g, b)
    assert pixels, "no screenshot"
    return pixels


def is_red(rgb) -> bool:
    r, g, b = rgb
    return r >= 200 and g <= 60 and b <= 60


def is_green(rgb) -> bool:
    r, g, b = rgb
    return g >= 200 and r <= 80 and b <= 80


def near(pixels: dict, test, radius: float) -> list:
    return [p for p, rgb in pixels.items() if test(rgb) and math.dist(p, POINTER) <= radius]


@pytest.fixture
def pointer_receiver():
    stop_stray_wine()  # a fresh wineserver that sees this display
    r = start_receiver("wine", ["--no-tray", "--no-bluetooth"])
    try:
        r.port
        subprocess.run(["xdotool", "mousemove", str(POINTER[0]), str(POINTER[1])], check=True, timeout=10)
        yield r
    finally:
        r.stop()


def test_dot_appears_at_the_pointer_and_goes_when_switched_off(pointer_receiver):
    r = pointer_receiver
    assert not r.has_line(r"^Big pointer: off")
    with r.remote() as remote:
        assert remote.send_events([korvel_remote.hello()]) is not None
        r.mark()
        remote.send_events([korvel_remote.big_pointer({"on": True, "style": "dot", "color": "#ff0000", "size": 4})])
        r.wait_for(r"^big pointer: Dot, size 4$", 10)

        # The dot is 16.8 px in radius at 96 DPI; its middle is solid red.
        def red_at_pointer():
            shot = screenshot(*POINTER, 40)
            return shot if is_red(shot[POINTER]) else None

        shot = wait_until(red_at_pointer)
        assert shot, "no red dot at the pointer"
        assert all(is_red(shot[(POINTER[0] + dx, POINTER[1] + dy)]) for dx in (-8, 0, 8) for dy in (-8, 0, 8))
        assert not any(is_red(rgb) for p, rgb in shot.items() if math.dist(p, POINTER) > 36), \
            "red beyond the dot's glow"

        r.mark()
        remote.send_events([korvel_remote.big_pointer({"on": False})])
        r.wait_for(r"^big pointer: off$", 10)
        gone = wait_until(lambda: not near(screenshot(*POINTER, 40), is_red, 40))
        assert gone, "the red dot is still on screen"


def test_find_with_the_pointer_off_shows_the_rings(pointer_receiver):
    r = pointer_receiver
    with r.remote() as remote:
        assert remote.send_events([korvel_remote.hello()]) is not None
        r.mark()
        remote.send_events([korvel_remote.big_pointer({"on": False, "color": "#00ff00"})])
        r.wait_for(r"^big pointer: off$", 10)
        assert not near(screenshot(*POINTER, 200), is_green, 200)

        # The rings live 1.4 s; a screenshot takes a while here, so ask again until one is caught.
        rings = []
        for _ in range(8):
            remote.send_events([korvel_remote.big_pointer({"find": True})])
            time.sleep(0.15)
            rings = near(screenshot(*POINTER, 200), is_green, 200)
            if rings:
                break
        assert rings, "no ring on screen after a find request"
        # Rings around the pointer, not a shape on it: nothing green at the tip itself,
        # and the green pixels lie on circles of radius 8 G or more.
        assert min(math.dist(p, POINTER) for p in rings) >= 7
        time.sleep(2.0)  # the animation is over
        assert wait_until(lambda: not near(screenshot(*POINTER, 200), is_green, 200))


def test_without_a_display_the_pointer_is_off_and_start_up_goes_on():
    stop_stray_wine()
    r = start_receiver("wine", ["--no-tray", "--no-bluetooth"], env={"DISPLAY": None})
    try:
        r.wait_lines([r"^Big pointer: off, can't make its window \(.+\)\.$",
                      r'^Korvel receiver ".*"$',
                      r"^Wi-Fi: UDP port [1-9]\d* on .+$"], timeout=30)
        with r.remote() as remote:
            assert remote.send_events([korvel_remote.hello()]) is not None
            remote.send_events([korvel_remote.big_pointer({"on": True, "style": "dot"})])
        time.sleep(0.5)
        assert not r.has_line(r"^big pointer:"), "the engine has no big pointer to drive"
    finally:
        r.stop()
        stop_stray_wine()
