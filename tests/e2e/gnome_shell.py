"""GNOME Shell 43 headless for the tests of the big pointer extension: private session and
system buses (the shell asks logind on the system bus at start and ends without one),
PipeWire for mutter's screen casts, and `gnome-shell --headless --unsafe-mode` on a
1920x1080 virtual monitor. --unsafe-mode opens org.gnome.Shell.Eval and lets any caller
take screenshots through org.gnome.Shell.Screenshot (without the cursor). Unlike sway it
runs as root, as the tests do here.

By default the extension is installed as the user's (XDG_DATA_HOME) from the source
folder and switched on in GSettings' keyfile back end before the shell starts, as a user
would have it after `gnome-extensions enable`. Given a system data folder (an unpacked
package's usr/share), the shell finds it there first in XDG_DATA_DIRS instead, as a system
extension, and nothing switches it on: as after the package is installed."""

from __future__ import annotations

import json
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

from conftest import ROOT, end_processes, private_bus, wait_until

UUID = "big-pointer@korvel"
EXTENSION = ROOT / "packaging" / "linux" / "gnome-shell" / UUID
SHELL = "org.gnome.Shell"
SIZE = (1920, 1080)
TOOLS = ("gnome-shell", "pipewire", "dbus-daemon", "convert")


def missing() -> str | None:
    lacking = [t for t in TOOLS if shutil.which(t) is None]
    return f"missing: {' '.join(lacking)}" if lacking else None


class Image:
    """A screenshot's area as RGBA bytes."""

    def __init__(self, width: int, height: int, data: bytes) -> None:
        assert len(data) == width * height * 4, (width, height, len(data))
        self.width, self.height, self.data = width, height, data

    def rgba(self, x: int, y: int) -> tuple[int, int, int, int]:
        i = (y * self.width + x) * 4
        return tuple(self.data[i:i + 4])

    def rgb(self, x: int, y: int) -> tuple[int, int, int]:
        return self.rgba(x, y)[:3]


class Shell:
    def __init__(self, wayland_display: str = "wayland-korvel", mutter_features: tuple[str, ...] = (),
                 system_data: Path | None = None) -> None:
        import dbus
        self.folder = Path(tempfile.mkdtemp(prefix="korvel-gnome-shell-"))
        runtime, config, data = self.folder / "run", self.folder / "config", self.folder / "data"
        runtime.mkdir(mode=0o700)
        (config / "glib-2.0" / "settings").mkdir(parents=True)
        (config / "glib-2.0" / "settings" / "keyfile").write_text(
            "[org/gnome/shell]\n"
            f"enabled-extensions={[] if system_data else [UUID]!r}\n"
            "disable-user-extensions=false\n"
            "welcome-dialog-last-shown-version='999'\n"
            f"[org/gnome/mutter]\nexperimental-features={list(mutter_features)!r}\n")
        data_dirs = {}
        if system_data:
            system = os.environ.get("XDG_DATA_DIRS", "/usr/local/share:/usr/share")  # glib's default
            data_dirs["XDG_DATA_DIRS"] = f"{system_data}:{system}"
        else:
            shutil.copytree(EXTENSION, data / "gnome-shell" / "extensions" / UUID)
        self.processes: list[subprocess.Popen] = []
        session, system = private_bus(self.processes), private_bus(self.processes)
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self.folder),
                    "XDG_RUNTIME_DIR": str(runtime), "XDG_CONFIG_HOME": str(config), "XDG_DATA_HOME": str(data),
                    "GSETTINGS_BACKEND": "keyfile", "DBUS_SESSION_BUS_ADDRESS": session,
                    "DBUS_SYSTEM_BUS_ADDRESS": system, "WAYLAND_DISPLAY": wayland_display, "NO_AT_BRIDGE": "1",
                    "LANG": "C.UTF-8", **data_dirs}
        self.processes.append(subprocess.Popen(["pipewire"], env=self.env, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL))
        self.log_path = self.folder / "shell.log"
        with open(self.log_path, "wb") as log:
            self.shell = subprocess.Popen(
                ["gnome-shell", "--headless", "--virtual-monitor", f"{SIZE[0]}x{SIZE[1]}", "--wayland", "--no-x11",
                 "--unsafe-mode", f"--wayland-display={wayland_display}"],
                env=self.env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        self.processes.append(self.shell)
        self.bus = dbus.bus.BusConnection(session)
        self._pointer: Pointer | None = None
        self._proxy = lambda path: self.bus.get_object(SHELL, path)
        assert wait_until(self._answers, 30, 0.1), f"gnome-shell did not start:\n{self.log()}"
        # It opens the overview at the end of its start-up: then it is told to leave it.
        assert wait_until(lambda: self.value(
            "Main.layoutManager._startingUp ? 'starting' : (Main.overview.hide(), "
            "Main.overview.visible || Main.overview.animationInProgress ? 'overview' : 'desktop')") == "desktop",
            10, 0.1), "the overview stayed"

    def _answers(self) -> bool:
        assert self.shell.poll() is None, f"gnome-shell ended:\n{self.log()}"
        try:
            return self.eval("1") == "1"
        except Exception:  # not on the bus yet
            return False

    def eval(self, script: str) -> str:
        """The script's last value as JSON text (what the shell's Eval hands back)."""
        ok, result = self._proxy("/org/gnome/Shell").Eval(script, dbus_interface=SHELL)
        assert ok, f"{script}: {result}"
        return str(result)

    def value(self, script: str):
        return json.loads(self.eval(script))

    def receiver_env(self) -> dict:
        """What a receiver started on this desktop takes from it, the data folders included
        (one session's programs share them), and no X display."""
        shared = ("XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "XDG_DATA_HOME", "XDG_DATA_DIRS")
        return {**{k: self.env[k] for k in shared if k in self.env}, "DISPLAY": None}

    def extension_call(self, method: str, *args):
        return self._proxy("/org/gnome/Shell").get_dbus_method(method, SHELL + ".Extensions")(*args)

    def set_monitor(self, scale: float, logical: bool) -> None:
        """The virtual monitor at `scale`, in mutter's logical layout (stage pixels are layout
        pixels, each drawn at the scale; it takes the mutter feature scale-monitor-framebuffer)
        or in its physical one (stage pixels are device pixels)."""
        import dbus
        config = self.bus.get_object("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig")
        serial, monitors, _, _ = config.GetCurrentState(dbus_interface="org.gnome.Mutter.DisplayConfig")
        connector, modes = monitors[0][0][0], monitors[0][1]
        mode = next(m[0] for m in modes if m[6].get("is-current"))
        config.ApplyMonitorsConfig(
            serial, dbus.UInt32(1),  # for this run only
            [(0, 0, dbus.Double(scale), dbus.UInt32(0), True, [(connector, mode, dbus.Dictionary({}, signature="sv"))])],
            dbus.Dictionary({"layout-mode": dbus.UInt32(1 if logical else 2)}, signature="sv"),
            dbus_interface="org.gnome.Mutter.DisplayConfig")
        width = round(SIZE[0] / scale) if logical else SIZE[0]
        assert wait_until(lambda: self.value("global.stage.width") == width, 5), self.value("global.stage.width")

    def screenshot(self, x: int, y: int, width: int, height: int, scale: int = 1) -> Image:
        """The screen's pixels in that area, as the shell composes them (the cursor left out).
        The area is in stage pixels divided by the shell's own scale (the monitor's integer
        scale in the physical layout, 1 in the logical one); the image has `scale` device
        pixels to each (the monitor's scale)."""
        path = self.folder / "shot.png"
        ok, _ = self._proxy("/org/gnome/Shell/Screenshot").ScreenshotArea(
            x, y, width, height, False, str(path), dbus_interface=SHELL + ".Screenshot")
        assert ok, "the shell took no screenshot"
        raw = subprocess.run(["convert", str(path), "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout
        return Image(width * scale, height * scale, raw)

    def pointer(self) -> "Pointer":
        if self._pointer is None:
            self._pointer = Pointer(self.bus)
        return self._pointer

    def log(self) -> str:
        return self.log_path.read_text(errors="replace")

    def stop(self) -> None:
        self.bus.close()
        # gnome-shell now and then spins in its clean-up after screen casts: no need to wait for that.
        end_processes(self.processes, grace=3)
        shutil.rmtree(self.folder, ignore_errors=True)


REMOTE_DESKTOP, SCREEN_CAST = "org.gnome.Mutter.RemoteDesktop", "org.gnome.Mutter.ScreenCast"
BTN_LEFT = 0x110


class Pointer:
    """A pointer device of mutter's remote desktop, moved to absolute positions (which
    takes a screen cast of the monitor linked to the session); it lasts as long as the
    connection that made it."""

    def __init__(self, bus) -> None:
        import dbus
        made = bus.get_object(REMOTE_DESKTOP, "/org/gnome/Mutter/RemoteDesktop").CreateSession(
            dbus_interface=REMOTE_DESKTOP)
        self.session = dbus.Interface(bus.get_object(REMOTE_DESKTOP, made), REMOTE_DESKTOP + ".Session")
        session_id = bus.get_object(REMOTE_DESKTOP, made).Get(REMOTE_DESKTOP + ".Session", "SessionId",
                                                              dbus_interface=dbus.PROPERTIES_IFACE)
        cast = bus.get_object(SCREEN_CAST, bus.get_object(SCREEN_CAST, "/org/gnome/Mutter/ScreenCast").CreateSession(
            {"remote-desktop-session-id": session_id}, dbus_interface=SCREEN_CAST))
        monitors = bus.get_object("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig").GetCurrentState(
            dbus_interface="org.gnome.Mutter.DisplayConfig")[1]
        self.stream = cast.RecordMonitor(monitors[0][0][0], dbus.Dictionary({}, signature="sv"),
                                         dbus_interface=SCREEN_CAST + ".Session")
        self.session.Start()

    def move(self, x: float, y: float) -> None:
        self.session.NotifyPointerMotionAbsolute(self.stream, float(x), float(y))

    def click(self) -> None:
        for down in (True, False):
            self.session.NotifyPointerButton(BTN_LEFT, down)
