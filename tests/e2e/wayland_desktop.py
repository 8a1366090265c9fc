"""A private headless sway for the Wayland tests, and the project's witness window on it.

sway refuses to run as root, so when the tests run as root the compositor and the
witness run as the unprivileged uid 65534 with a runtime folder of their own (mode
0700); the receiver connects to the compositor's socket by its full path."""

from __future__ import annotations

import glob
import os
import shutil
import subprocess
import tempfile
import threading
from pathlib import Path

from conftest import NATIVE, wait_until

NOBODY = 65534
WITNESS = Path(NATIVE).parent / "tools" / "wayland-witness"
TOOLS = ("sway", "swaymsg")


def missing() -> str | None:
    """Why a sway desktop can't run here, or None."""
    lacking = [t for t in TOOLS if shutil.which(t) is None]
    if lacking:
        return f"missing: {' '.join(lacking)}"
    if not os.access(WITNESS, os.X_OK):
        return f"no witness at {WITNESS}"
    return None


class Sway:
    def __init__(self, width: int = 1920, height: int = 1080) -> None:
        self.folder = tempfile.mkdtemp(prefix="korvel-sway-")
        os.chmod(self.folder, 0o755)
        self.runtime = os.path.join(self.folder, "run")
        os.mkdir(self.runtime, 0o700)
        config = os.path.join(self.folder, "config")
        with open(config, "w") as f:
            f.write(f"output HEADLESS-1 resolution {width}x{height}\n")
        # The witness runs from a copy that the unprivileged uid can surely reach.
        self.witness_path = os.path.join(self.folder, "wayland-witness")
        shutil.copy(WITNESS, self.witness_path)
        self._as_nobody = os.geteuid() == 0
        if self._as_nobody:
            os.chown(self.runtime, NOBODY, NOBODY)
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": self.runtime,
                    "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
        self.process = self._spawn(["sway", "-c", config], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        sockets = wait_until(lambda: [s for s in glob.glob(os.path.join(self.runtime, "wayland-*"))
                                      if not s.endswith(".lock")], timeout=10)
        assert sockets, "sway did not start"
        self.socket = sockets[0]
        self.ipc = wait_until(lambda: glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock")), timeout=10)[0]

    def _spawn(self, command: list[str], **kw) -> subprocess.Popen:
        prefix = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"] if self._as_nobody else []
        env = dict(self.env, WAYLAND_DISPLAY=os.path.basename(getattr(self, "socket", "") or "wayland-1"))
        return subprocess.Popen(prefix + command, env=env, stdin=subprocess.DEVNULL, **kw)

    def swaymsg(self, *command: str) -> None:
        subprocess.run(["swaymsg", "-s", self.ipc, *command], check=True, stdout=subprocess.DEVNULL)

    def witness(self) -> "Witness":
        return Witness(self._spawn([self.witness_path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True))

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


class Witness:
    """wayland-witness and the lines it has printed so far (see its source for the format)."""

    def __init__(self, process: subprocess.Popen) -> None:
        self.process = process
        self._lines: list[str] = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        assert wait_until(lambda: "ready" in self._lines, timeout=10), "the witness window did not show"

    def _read(self) -> None:
        for line in self.process.stdout:
            self._lines.append(line.strip())

    def mark(self) -> int:
        return len(self._lines)

    def lines(self, mark: int, kind: str) -> list[list[str]]:
        return [p[1:] for p in (line.split() for line in self._lines[mark:]) if p and p[0] == kind]

    def position(self) -> tuple[float, float] | None:
        moves = self.lines(0, "motion")
        return (float(moves[-1][0]), float(moves[-1][1])) if moves else None

    def keys(self, mark: int) -> list[tuple[str, int, str, str]]:
        """(down|up, keysym, modifiers, characters) for each key event since the mark."""
        return [(p[0], int(p[1], 16), p[2], p[3]) for p in self.lines(mark, "key")]

    def close(self) -> None:
        self.process.terminate()
        self.process.wait(10)
