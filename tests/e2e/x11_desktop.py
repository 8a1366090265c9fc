"""A private Xvfb desktop for the X11 tests: the server (kept alive between clients with
-noreset), an optional xcompmgr, and what a test reads back: pixels straight from the
server's framebuffer file (which, unlike GetImage, includes the software cursor), the
pointer, and windows of its own."""

from __future__ import annotations

import contextlib
import os
import shutil
import signal
import struct
import subprocess
import tempfile

from Xlib import X, display
from Xlib.ext import xtest

import korvel_remote
from conftest import start_receiver, wait_until

WIDTH, HEIGHT = 1280, 720
WITNESS_GREY = 0x606060  # what the Wayland witness window shows
BACKGROUND = (64, 64, 64)
TOOLS = ("Xvfb", "xcompmgr", "xsetroot", "xrdb", "xrandr", "setxkbmap")


def missing_tools() -> list[str]:
    return [t for t in TOOLS if shutil.which(t) is None]


class Desktop:
    def __init__(self, width: int = WIDTH, height: int = HEIGHT) -> None:
        self.folder = tempfile.mkdtemp(prefix="korvel-x11-")
        # Xvfb picks a free display itself and says which (-displayfd): no race with
        # other servers starting on this machine.
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp", "-screen", "0",
             f"{width}x{height}x24", "-fbdir", self.folder],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as answer:
            number = answer.readline().strip()
        self.name = f":{number}"
        self.compositor: subprocess.Popen | None = None
        self.x = None
        if not wait_until(self._connect, 10):
            self.stop()
            raise RuntimeError(f"Xvfb did not start on {self.name}")
        self.env = dict(os.environ, DISPLAY=self.name)
        self.env.pop("WAYLAND_DISPLAY", None)
        # A root cursor, so that the server draws one into the framebuffer.
        subprocess.run(["xsetroot", "-solid", "#%02x%02x%02x" % BACKGROUND, "-cursor_name", "left_ptr"],
                       env=self.env, check=True, timeout=10)
        self.set_dpi(96)

    def _connect(self) -> bool:
        try:
            self.x = display.Display(self.name)
            return True
        except Exception:
            return False

    # --- the server's state ----------------------------------------------------

    def set_dpi(self, dpi: int | None) -> None:
        """Xft.dpi in the server's resources; None removes them all."""
        if dpi is None:
            subprocess.run(["xrdb", "-remove"], env=self.env, check=True, timeout=10)
            return
        subprocess.run(["xrdb", "-nocpp", "-merge"], input=f"Xft.dpi: {dpi}\n", text=True, env=self.env,
                       check=True, timeout=10)

    def set_monitors(self, monitors: list[str]) -> None:
        """Replaces the RandR monitors by these ("name w/mmwxh/mmh+x+y")."""
        for name in ["screen"]:
            subprocess.run(["xrandr", "--delmonitor", name], env=self.env, timeout=10, capture_output=True)
        for m in monitors:
            name, geometry = m.split()
            subprocess.run(["xrandr", "--setmonitor", name, geometry, "none"], env=self.env, check=True, timeout=10)

    def set_layout(self, layouts: str, options: str = "") -> None:
        """The keyboard layouts ("fr", "us,fr") and options, as a desktop's keyboard settings set them."""
        subprocess.run(["setxkbmap", "-layout", layouts, "-option", "", "-option", options], env=self.env,
                       check=True, timeout=10)

    def tap_key(self, keycode: int) -> None:
        xtest.fake_input(self.x, X.KeyPress, keycode)
        xtest.fake_input(self.x, X.KeyRelease, keycode)
        self.x.sync()

    def compositor_running(self) -> bool:
        atom = self.x.intern_atom("_NET_WM_CM_S0")
        return self.x.get_selection_owner(atom) != X.NONE

    def start_compositor(self) -> None:
        self.compositor = subprocess.Popen(["xcompmgr"], env=self.env, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)
        if not wait_until(self.compositor_running, 10):
            raise RuntimeError("xcompmgr did not take the compositor selection")

    def stop_compositor(self) -> None:
        if self.compositor is not None:
            self.compositor.send_signal(signal.SIGTERM)
            self.compositor.wait(10)
            self.compositor = None
        wait_until(lambda: not self.compositor_running(), 10)

    def move_pointer(self, x: int, y: int) -> None:
        xtest.fake_input(self.x, X.MotionNotify, x=x, y=y)
        self.x.sync()

    def pointer(self) -> tuple[int, int]:
        p = self.x.screen().root.query_pointer()
        return p.root_x, p.root_y

    def click(self) -> None:
        xtest.fake_input(self.x, X.ButtonPress, 1)
        xtest.fake_input(self.x, X.ButtonRelease, 1)
        self.x.sync()

    # --- what is on screen -----------------------------------------------------

    def pixels(self) -> "Frame":
        with open(os.path.join(self.folder, "Xvfb_screen0"), "rb") as f:
            return Frame(f.read())

    def stop(self) -> None:
        if self.compositor is not None and self.compositor.poll() is None:
            self.compositor.kill()
            self.compositor.wait(10)
        if self.x is not None:
            try:
                self.x.close()
            except Exception:
                pass
        if self.server.poll() is None:
            self.server.terminate()
            try:
                self.server.wait(10)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait(10)
        shutil.rmtree(self.folder, ignore_errors=True)


def beside_the_cursors(reach: int, scale: float = 1) -> list:
    """Offsets from the pointer up to `reach` away, but for where the compositor's cursor and
    its shadow are at that scale (X11 hides its cursor for Arrow and Dot only, and draws it
    where sway does)."""
    left, right, bottom = round(-3 * scale), round(18 * scale), round(26 * scale)
    return [(dx, dy) for dx in range(-reach, reach + 1) for dy in range(-reach, reach + 1)
            if not (left <= dx <= right and left <= dy <= bottom)]


@contextlib.contextmanager
def overlay_reference(at: tuple[int, int]):
    """A composited X11 desktop at 96 dpi covered by a window of the Wayland witness's grey,
    the pointer at `at`, and a receiver on it: what its overlay draws there is what the
    Wayland overlays are held to. Yields (desktop, receiver, remote)."""
    x11 = Desktop()
    r = None
    try:
        x11.start_compositor()
        screen = x11.x.screen()
        ground = screen.root.create_window(0, 0, screen.width_in_pixels, screen.height_in_pixels, 0, screen.root_depth,
                                           X.InputOutput, X.CopyFromParent, background_pixel=WITNESS_GREY,
                                           override_redirect=True)
        ground.map()
        x11.x.sync()
        x11.set_dpi(96)
        x11.move_pointer(*at)
        r = start_receiver("native", ["--print", "--no-tray", "--no-bluetooth"],
                           env={"DISPLAY": x11.name, "WAYLAND_DISPLAY": None})
        with r.remote() as remote:
            assert remote.send_events([korvel_remote.hello()]) is not None
            yield x11, r, remote
    finally:
        if r:
            r.stop()
        x11.stop()


class Frame:
    """One copy of the framebuffer (an XWD file): rgb((x, y)) -> (r, g, b)."""

    def __init__(self, data: bytes) -> None:
        header = struct.unpack(">25I", data[:100])
        header_size, bits_per_pixel, bytes_per_line, colours = header[0], header[11], header[12], header[19]
        assert bits_per_pixel == 32, bits_per_pixel
        self.data = data
        self.stride = bytes_per_line
        self.offset = header_size + colours * 12

    def rgb(self, p) -> tuple:
        i = self.offset + p[1] * self.stride + p[0] * 4
        b, g, r = self.data[i], self.data[i + 1], self.data[i + 2]
        return r, g, b
