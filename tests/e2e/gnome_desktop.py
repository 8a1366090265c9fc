"""mutter 43 headless on a private session bus, with PipeWire for its screen casts:
the GNOME desktop of the end-to-end tests."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

from conftest import wait_until

FAKE_LOCALED = Path(__file__).with_name("fake_localed.py")


def until(check, timeout: float, what: str) -> None:
    assert wait_until(check, timeout), f"timed out waiting for {what}"


class Gnome:
    """A private session bus, PipeWire and mutter on a 1920x1080 virtual monitor."""

    def __init__(self, layout: str = "us"):
        self.runtime = tempfile.mkdtemp(prefix="korvel-gnome-")
        os.chmod(self.runtime, 0o700)
        self.processes: list[subprocess.Popen] = []
        session, system = self._bus(), self._bus()
        self.session_bus = self.processes[0]
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, DBUS_SESSION_BUS_ADDRESS=session,
                        DBUS_SYSTEM_BUS_ADDRESS=system, WAYLAND_DISPLAY="wayland-korvel", NO_AT_BRIDGE="1")
        self.env.pop("DISPLAY", None)
        # Without a shell mutter takes its layout from the system's keyboard setting.
        localed = subprocess.Popen([sys.executable, str(FAKE_LOCALED), system, layout], stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True)
        self.processes.append(localed)
        assert localed.stdout.readline().strip() == "ready"
        self._start(["pipewire"])
        self.start_mutter()

    def start_mutter(self) -> None:
        self.mutter = subprocess.Popen(["mutter", "--headless", "--virtual-monitor", "1920x1080", "--wayland",
                                        "--no-x11", "--wayland-display=wayland-korvel"], env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(self.mutter)
        until(lambda: os.path.exists(os.path.join(self.runtime, "wayland-korvel")), 20, "mutter's socket")
        until(self._offers_remote_desktop, 20, "mutter's remote desktop service")

    def kill_mutter(self) -> None:
        """As when it crashes: no word to its clients."""
        self.mutter.kill()
        self.mutter.wait(10)
        until(lambda: not self._offers_remote_desktop(), 5, "mutter gone")

    def _bus(self) -> str:
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
        self.processes.append(bus)
        return bus.stdout.readline().strip()

    def _start(self, args: list[str]) -> None:
        self.processes.append(subprocess.Popen(args, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

    def _offers_remote_desktop(self) -> bool:
        names = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                                "org.freedesktop.DBus.ListNames"], env=self.env, capture_output=True, text=True)
        return "org.gnome.Mutter.RemoteDesktop" in names.stdout

    def stop(self) -> None:
        for p in reversed(self.processes):
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(self.runtime, ignore_errors=True)


def gnome_or_skip(layout: str = "us", needs: tuple[Path, ...] = ()) -> Gnome:
    """The desktop, or the test skipped when a program it takes (or a built one in `needs`) is missing."""
    missing = [t for t in ("mutter", "pipewire", "dbus-daemon") if shutil.which(t) is None]
    missing += [str(p) for p in needs if not p.exists()]
    if missing:
        pytest.skip(f"missing: {' '.join(missing)}")
    return Gnome(layout)
