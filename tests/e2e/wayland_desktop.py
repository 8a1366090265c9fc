"""Private headless Wayland compositors for the desktop tests (sway, and KWin where it
runs), and the project's witness window on them.

sway refuses to run as root, so when the tests run as root every compositor and the
witness and the receiver run as the unprivileged uid 65534, with a runtime folder (mode
0700) and a home of their own (KWin also gives fake input only to clients whose program
it can read, which it can't for root's); the receiver connects to the compositor's
socket by its full path.
KWin runs inside a private session bus (dbus-run-session) from a plain copy of its
binary: the installed one carries a file capability that containers refuse."""

from __future__ import annotations

import glob
import os
import shutil
import signal
import subprocess
import tempfile
import threading
from pathlib import Path

from Xlib import X, display
from Xlib.protocol import event

from conftest import NATIVE, wait_until

NOBODY = 65534
WITNESS = Path(NATIVE).parent / "tools" / "wayland-witness"
TOOLS = {"sway": ("sway", "swaymsg"), "kwin": ("kwin_wayland", "dbus-run-session")}


def missing(kind: str) -> str | None:
    """Why this compositor can't run here, or None."""
    lacking = [t for t in TOOLS[kind] if shutil.which(t) is None]
    if lacking:
        return f"missing: {' '.join(lacking)}"
    if not os.access(WITNESS, os.X_OK):
        return f"no witness at {WITNESS}"
    return None


class Compositor:
    kind = ""

    def __init__(self, width: int, height: int, outputs: int = 1, layout: str | None = None,
                 scale: float = 1, host: str | None = None) -> None:
        self.outputs = outputs
        self.layout = layout  # the keyboard layout it starts with, when not the default
        self.scale = scale  # every output's, from the start
        self.host = host  # an X display to show the output in a window on, instead of no screen at all
        self.folder = tempfile.mkdtemp(prefix=f"korvel-{self.kind}-")
        os.chmod(self.folder, 0o755)
        self.runtime = os.path.join(self.folder, "run")
        home = os.path.join(self.folder, "home")
        os.mkdir(self.runtime, 0o700)
        os.mkdir(home, 0o700)
        # The witness runs from a copy that the unprivileged uid can surely reach.
        self.witness_path = os.path.join(self.folder, "wayland-witness")
        shutil.copy(WITNESS, self.witness_path)
        self._as_nobody = os.geteuid() == 0
        if self._as_nobody:
            os.chown(self.runtime, NOBODY, NOBODY)
            os.chown(home, NOBODY, NOBODY)
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "XDG_RUNTIME_DIR": self.runtime,
                    "WAYLAND_DISPLAY": "wayland-1"}
        self.socket = os.path.join(self.runtime, "wayland-1")
        self.size = (width, height)
        self.start()

    def start(self) -> None:
        """Starts the compositor (again, after end()) on the same display."""
        self.process = self._spawn(self.command(*self.size), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        assert wait_until(lambda: os.path.exists(self.socket), timeout=15), f"{self.kind} did not start"

    def command(self, width: int, height: int) -> list[str]:
        raise NotImplementedError

    def as_user(self) -> list[str]:
        """The command prefix that runs a program as the compositor's user."""
        return ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"] if self._as_nobody else []

    def private_folder(self) -> str:
        """A new folder of the compositor's user, e.g. a receiver's runtime folder."""
        folder = tempfile.mkdtemp(dir=self.folder)
        if self._as_nobody:
            os.chown(folder, NOBODY, NOBODY)
        return folder

    def _spawn(self, command: list[str], **kw) -> subprocess.Popen:
        return subprocess.Popen(self.as_user() + command, env=self.env, stdin=subprocess.DEVNULL, **kw)

    def witness(self) -> "Witness":
        return Witness(self._spawn([self.witness_path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True))

    def end(self) -> None:
        """Ends the compositor and what it started (KWin's session bus): one process group."""
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        assert wait_until(lambda: not os.path.exists(self.socket), timeout=5), f"{self.kind} left its socket"

    def stop(self) -> None:
        self.end()
        shutil.rmtree(self.folder, ignore_errors=True)


class Sway(Compositor):
    kind = "sway"

    def command(self, width: int, height: int) -> list[str]:
        assert self.host is None, "headless only"
        config = os.path.join(self.folder, "config")
        with open(config, "w") as f:
            for i in range(self.outputs):  # side by side, left to right
                f.write(f"output HEADLESS-{i + 1} resolution {width}x{height} position {i * width} 0 "
                        f"scale {self.scale}\n")
            if self.layout:
                f.write(f"input type:keyboard xkb_layout {self.layout}\n")
        self.env.update(WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman",
                        WLR_HEADLESS_OUTPUTS=str(self.outputs))
        return ["sway", "-c", config]

    def swaymsg(self, *command: str) -> None:
        ipc = wait_until(lambda: glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock")), timeout=10)[0]
        subprocess.run(["swaymsg", "-s", ipc, *command], check=True, stdout=subprocess.DEVNULL)


class KWin(Compositor):
    kind = "kwin"

    def command(self, width: int, height: int) -> list[str]:
        assert self.outputs == 1 or self.host, "several outputs in windows on an X display only"
        binary = os.path.join(self.folder, "kwin_wayland")
        shutil.copy(shutil.which("kwin_wayland"), binary)
        # Software painting; fake input without the desktop entry that a real session checks.
        self.env.update(KWIN_COMPOSE="Q", KWIN_WAYLAND_NO_PERMISSION_CHECKS="1")
        if self.layout:  # without a layout in its own settings KWin takes xkbcommon's default from here
            self.env.update(XKB_DEFAULT_LAYOUT=self.layout)
        # In a window on an X display (its X11 windowed back end), the output's pixels are that display's.
        output = ["--virtual"]
        if self.host:
            self.env.update(DISPLAY=self.host)
            output = ["--x11-display", self.host]
        # The session bus's address where a test can read it, for KWin's scripting interface.
        self.bus = os.path.join(self.runtime, "bus")
        return ["dbus-run-session", "--", "sh", "-c", 'echo "$DBUS_SESSION_BUS_ADDRESS" > "$0" && exec "$@"', self.bus,
                binary, *output, "--width", str(width), "--height", str(height),
                "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities", "--socket", "wayland-1",
                "--scale", str(self.scale), "--output-count", str(self.outputs)]

    def run_script(self, name: str, source: str) -> None:
        """Loads and runs a KWin script (JavaScript), until unload_script(name)."""
        path = os.path.join(self.folder, f"{name}.js")
        with open(path, "w") as f:
            f.write(source)
        os.chmod(path, 0o644)
        answer = self._call("/Scripting", "org.kde.kwin.Scripting.loadScript", f"string:{path}", f"string:{name}")
        number = int(answer.split()[-1])
        assert number >= 0, f"KWin did not load the script {name}"
        self._call(f"/{number}", "org.kde.kwin.Script.run")

    def unload_script(self, name: str) -> None:
        self._call("/Scripting", "org.kde.kwin.Scripting.unloadScript", f"string:{name}")

    def _call(self, path: str, method: str, *args: str) -> str:
        with open(self.bus) as f:
            address = f.read().strip()
        return subprocess.run(self.as_user() + ["dbus-send", f"--bus={address}", "--print-reply", "--dest=org.kde.KWin",
                                                path, method, *args],
                              env=self.env, check=True, capture_output=True, text=True, timeout=10).stdout

    def _output_windows(self, x) -> list:
        """The host's windows that show the outputs, in the order KWin made them (left to right)."""
        title = x.intern_atom("_NET_WM_NAME")

        def named(window) -> bool:
            got = window.get_full_property(title, X.AnyPropertyType)
            return got is not None and b"KDE Wayland Compositor" in bytes(got.value)

        def shown() -> list:
            return [w for w in x.screen().root.query_tree().children if named(w)]
        windows = wait_until(lambda: (lambda w: w if len(w) == self.outputs else None)(shown()), timeout=10)
        assert windows, f"KWin did not show {self.outputs} output windows"
        return sorted(windows, key=lambda w: w.id)

    def outputs_side_by_side(self) -> None:
        """KWin opens every output's window at the host's top-left corner: put them in a row,
        as the outputs are in the layout, so that the host's pixels show them all."""
        x = display.Display(self.host)
        try:
            for i, window in enumerate(self._output_windows(x)):
                window.configure(x=i * round(self.size[0] * self.scale), y=0)
            x.sync()
        finally:
            x.close()

    def close_output(self, index: int) -> None:
        """Closes an output's window as a window manager would: KWin removes that output."""
        x = display.Display(self.host)
        try:
            window = self._output_windows(x)[index]
            protocols = x.intern_atom("WM_PROTOCOLS")
            delete = x.intern_atom("WM_DELETE_WINDOW")
            window.send_event(event.ClientMessage(window=window, client_type=protocols,
                                                  data=(32, [delete, X.CurrentTime, 0, 0, 0])))
            x.sync()
        finally:
            x.close()


def start(kind: str, width: int = 1920, height: int = 1080, outputs: int = 1, layout: str | None = None,
          scale: float = 1, host: str | None = None) -> Compositor:
    """`width` and `height` are each output's logical size; KWin's pixels are that times `scale`."""
    return {"sway": Sway, "kwin": KWin}[kind](width, height, outputs, layout, scale, host)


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
