"""End-to-end harness: real receivers, native and under Wine, driven by the remote simulator.

The environment comes from `./run test`:
    KORVEL_NATIVE  path of build/native/korvel
    KORVEL_EXE     path of build/windows/korvel.exe (run with `wine`)
    WINEPREFIX, DISPLAY, WINEDEBUG   the Wine prefix and the Xvfb display

Building blocks for tests (see test_receiver.py for examples):

  start_receiver(kind, args, env=None, prefix=()) -> Receiver
      Starts a receiver ("native" or "wine") with the given arguments; a native
      one runs under `prefix` if given (e.g. setpriv to another user). Unless
      `args` already name them, "--port 0" and a fresh "--key" are added, so
      every receiver gets a free port and a known key. `env` adds environment
      variables (a value of None removes one); a native receiver's system bus
      (DBUS_SYSTEM_BUS_ADDRESS) points nowhere unless `env` names one. Under Wine
      they are set by a batch file inside Wine, since Wine overrides some (COMPUTERNAME) from its own settings.

  Receiver
      .kind, .key (bytes), .key_hex, .port (from the "Wi-Fi: UDP port {} on {}" line)
      .lines()                    every log line so far
      .wait_for(pattern, timeout) the first line (from .mark on) matching the regular
                                  expression; returns the re.Match or fails the test
      .wait_lines(patterns)       each pattern in turn, in order
      .mark()                     later waits only look at lines after this point
      .wait_exit(timeout)         exit status
      .remote(**kw)               a korvel_remote.Remote at the receiver's port and key
      .stderr_text                its standard error, once it has ended
      .stop()                     ends it (Wine's helper processes are ended after the run)

  Fixtures
      kind          parametrised over "native" and "wine": a test taking it runs against both
      start         the start_receiver function, stopping every receiver at the end of the test
      receiver      one running receiver per kind for a whole module, started with
                    --print --no-tray --no-bluetooth; tests share it, so use your own
                    session ids (fresh Remote objects do that) and .mark() before waiting

Log lines: a native receiver logs to its standard output; under Wine a GUI program has
no console, so its log is the file drive_c/users/<user>/AppData/Local/Korvel/korvel.log
of the prefix, which the harness deletes before each start and then follows.

Single instance: all receivers of one kind share the guard (the named mutex of the Wine
prefix, or the lock file in XDG_RUNTIME_DIR, which the harness points at a per-run
folder), so a test runs one receiver of a kind at a time and always stops it.
"""

from __future__ import annotations

import contextlib
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path
from typing import Optional, Sequence

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools" / "remote"))

import korvel_remote  # noqa: E402

NATIVE = os.environ.get("KORVEL_NATIVE", str(ROOT / "build" / "native" / "korvel"))
EXE = os.environ.get("KORVEL_EXE", str(ROOT / "build" / "windows" / "korvel.exe"))
KINDS = ("native", "wine")
START_TIMEOUT = {"native": 5.0, "wine": 30.0}
WIFI_LINE = re.compile(r"^Wi-Fi: UDP port (\d+) on (.+)$")

# One private runtime folder per test run, so the native guard doesn't meet a
# receiver that someone runs on this machine.
RUNTIME_DIR = tempfile.mkdtemp(prefix="korvel-e2e-")
NO_SYSTEM_BUS = f"unix:path={RUNTIME_DIR}/no-system-bus"


def available(kind: str) -> Optional[str]:
    """Why this kind can't run here, or None."""
    if kind == "native":
        return None if os.access(NATIVE, os.X_OK) else f"no native receiver at {NATIVE}"
    if not os.path.exists(EXE):
        return f"no Windows receiver at {EXE}"
    if shutil.which("wine") is None or not os.environ.get("WINEPREFIX"):
        return "Wine or WINEPREFIX is missing"
    return None


def wait_until(check, timeout: float = 10.0, step: float = 0.05):
    """Calls check every `step` seconds until it gives something true or `timeout` has
    passed; its last result."""
    deadline = time.monotonic() + timeout
    while True:
        result = check()
        if result or time.monotonic() > deadline:
            return result
        time.sleep(step)


def wine_log_path() -> Path:
    prefix = Path(os.environ["WINEPREFIX"])
    user = os.environ.get("USER") or os.environ.get("LOGNAME") or "root"
    candidates = [prefix / "drive_c" / "users" / user]
    candidates += [Path(p) for p in glob.glob(str(prefix / "drive_c" / "users" / "*")) if not p.endswith("Public")]
    for c in candidates:
        if c.is_dir():
            return c / "AppData" / "Local" / "Korvel" / "korvel.log"
    return candidates[0] / "AppData" / "Local" / "Korvel" / "korvel.log"


def windows_path(path: str) -> str:
    return "Z:" + str(path).replace("/", "\\")


def wine_with_environment(args: list[str], env: dict) -> list[str]:
    """Wine sets some variables itself (COMPUTERNAME among them), so a batch file sets them
    inside Wine before it starts the receiver and hands back its exit status."""
    lines = ["@echo off"]
    for name, value in env.items():
        lines.append(f'set "{name}={value}"' if value is not None else f"set {name}=")
    lines.append(" ".join([windows_path(EXE)] + args))
    lines.append("exit /b %ERRORLEVEL%")
    fd, script = tempfile.mkstemp(suffix=".cmd", dir=RUNTIME_DIR)
    with os.fdopen(fd, "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")
    return ["wine", "cmd", "/c", windows_path(script)]


def stop_stray_wine() -> None:
    if os.environ.get("WINEPREFIX") and shutil.which("wineserver"):
        subprocess.run(["wineserver", "-k"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30)


class Receiver:
    def __init__(self, kind: str, args: list[str], env: Optional[dict] = None, prefix: Sequence[str] = (),
                 program: Optional[str] = None):
        """program: a native receiver other than KORVEL_NATIVE's (an installed one)."""
        self.kind = kind
        self.args = list(args)
        if "--key" in self.args:
            self.key_hex = self.args[self.args.index("--key") + 1]
        else:
            self.key_hex = korvel_remote.new_key().hex()
            self.args += ["--key", self.key_hex]
        if "--port" not in self.args:
            self.args += ["--port", "0"]
        self.key = bytes.fromhex(self.key_hex)
        self._port: Optional[int] = None
        self._lines: list[str] = []
        self._lock = threading.Lock()
        self._mark = 0
        self._stopped = False

        environment = dict(os.environ)
        environment["XDG_RUNTIME_DIR"] = RUNTIME_DIR
        if kind == "native":
            # It meets no real bluetoothd unless a test hands it a bus.
            environment["DBUS_SYSTEM_BUS_ADDRESS"] = NO_SYSTEM_BUS
        for name, value in (env or {}).items():
            if value is None:
                environment.pop(name, None)
            else:
                environment[name] = value

        if kind == "native":
            command = [*prefix, program or NATIVE] + self.args
            self._log_file = None
        else:
            command = ["wine", EXE] + self.args if not env else wine_with_environment(self.args, env)
            self._log_file = wine_log_path()
            self._log_file.unlink(missing_ok=True)  # so that no earlier run's lines are read
        self.proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=environment, start_new_session=True)
        self.stderr_text = ""
        self._readers = [threading.Thread(target=self._read_stderr, daemon=True)]
        if kind == "native":
            self._readers.append(threading.Thread(target=self._read_stdout, daemon=True))
        else:
            self._readers.append(threading.Thread(target=self._follow_file, daemon=True))
        for r in self._readers:
            r.start()

    # --- log collection -------------------------------------------------------

    def _add(self, line: str) -> None:
        with self._lock:
            self._lines.append(line)

    def _read_stdout(self) -> None:
        for raw in self.proc.stdout:
            self._add(raw.decode("utf-8", "replace").rstrip("\r\n"))

    def _read_stderr(self) -> None:
        data = self.proc.stderr.read()
        self.stderr_text = data.decode("utf-8", "replace")

    def _follow_file(self) -> None:
        offset, pending = 0, b""
        while True:
            running = self.proc.poll() is None
            try:
                with open(self._log_file, "rb") as f:
                    size = os.fstat(f.fileno()).st_size
                    if size < offset:  # emptied by a later start
                        offset, pending = 0, b""
                    f.seek(offset)
                    data = f.read()
                    offset += len(data)
            except FileNotFoundError:
                data = b""
            pending += data.replace(b"\0", b"")
            *complete, pending = pending.split(b"\n")
            for raw in complete:
                self._add(raw.decode("utf-8", "replace").rstrip("\r"))
            if not running or self._stopped:
                return
            time.sleep(0.02)

    # --- queries --------------------------------------------------------------

    def lines(self) -> list[str]:
        with self._lock:
            return list(self._lines)

    def mark(self) -> None:
        """Later waits look only at lines logged from now on."""
        with self._lock:
            self._mark = len(self._lines)

    def wait_for(self, pattern: str, timeout: float = 5.0) -> re.Match:
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        while True:
            with self._lock:
                for i in range(self._mark, len(self._lines)):
                    m = regex.search(self._lines[i])
                    if m:
                        self._mark = i + 1
                        return m
            if time.monotonic() > deadline:
                pytest.fail(f"{self.kind} receiver: no line matching {pattern!r} within {timeout} s; "
                            f"log:\n" + "\n".join(self.lines()) + f"\nstderr:\n{self.stderr_text}")
            if self.proc.poll() is not None and all(not r.is_alive() for r in self._readers[1:]):
                deadline = min(deadline, time.monotonic())  # it ended: what is there is all there will be
                continue  # one last look at the lines
            time.sleep(0.02)

    def wait_lines(self, patterns: list[str], timeout: float = 5.0) -> list[re.Match]:
        return [self.wait_for(p, timeout) for p in patterns]

    def has_line(self, pattern: str) -> bool:
        regex = re.compile(pattern)
        return any(regex.search(line) for line in self.lines())

    @property
    def port(self) -> int:
        if self._port is None:
            saved = self._mark
            self._mark = 0
            m = self.wait_for(WIFI_LINE.pattern, START_TIMEOUT[self.kind])
            self._mark = saved
            self._port = int(m.group(1))
        return self._port

    def remote(self, **kwargs) -> korvel_remote.Remote:
        return korvel_remote.Remote(self.port, self.key, **kwargs)

    def wait_exit(self, timeout: float = 10.0) -> int:
        status = self.proc.wait(timeout)
        for r in self._readers:
            r.join(timeout=2)
        return status

    def stop(self) -> None:
        if self._stopped:
            return
        self._stopped = True
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            pass
        for r in self._readers:
            r.join(timeout=2)


def private_bus(processes: list[subprocess.Popen]) -> str:
    """A bus daemon of the test's own (used as session or system bus), added to processes; its address."""
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
    processes.append(bus)
    return bus.stdout.readline().strip()


def end_processes(processes: Sequence[subprocess.Popen], grace: float = 10) -> None:
    """Ends helper processes (compositors, buses) in the reverse order of their start: each
    gets `grace` seconds to end by itself."""
    for p in reversed(processes):
        p.terminate()
        try:
            p.wait(grace)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def start_receiver(kind: str, args: list[str], env: Optional[dict] = None, prefix: Sequence[str] = ()) -> Receiver:
    reason = available(kind)
    if reason:
        pytest.skip(reason)
    return Receiver(kind, args, env, prefix)


@pytest.fixture(scope="session", autouse=True)
def cleanup():
    """Wine leaves helper processes (wineserver, services) behind: end them after the run,
    and remove the run's private folder."""
    yield
    if available("wine") is None:
        stop_stray_wine()
    shutil.rmtree(RUNTIME_DIR, ignore_errors=True)


@pytest.fixture(params=KINDS)
def kind(request) -> str:
    reason = available(request.param)
    if reason:
        pytest.skip(reason)
    return request.param


@pytest.fixture
def start():
    """start(kind, args, env=None) -> Receiver; every receiver is stopped after the test."""
    started: list[Receiver] = []

    def _start(kind: str, args: list[str], env: Optional[dict] = None) -> Receiver:
        r = start_receiver(kind, args, env)
        started.append(r)
        return r

    yield _start
    for r in reversed(started):
        r.stop()


@pytest.fixture(scope="module", params=KINDS)
def receiver(request):
    """One print-mode receiver per kind shared by a module's tests."""
    r = start_receiver(request.param, ["--print", "--no-tray", "--no-bluetooth"])
    try:
        r.port  # started and listening
        yield r
    finally:
        r.stop()


def start_wine_server() -> None:
    """A persistent server for the current prefix, so that each `wine` call does not
    start the prefix afresh."""
    subprocess.Popen(["wineserver", "-p"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL, start_new_session=True)


def _copy_if_there(source: str, target: str) -> None:
    try:
        shutil.copy2(source, target)
    except FileNotFoundError:
        pass


@contextlib.contextmanager
def copied_wine_prefix(folder: Path):
    """A throwaway copy of the shared Wine prefix at folder/prefix, in use (WINEPREFIX)
    with a persistent server until the block ends; then its server stops and it goes.
    A copy saves the 16 s of creating one. The shared prefix's server may be saving its
    registry meanwhile (through temporary files that come and go): those are skipped."""
    shared = Path(os.environ["WINEPREFIX"])
    prefix = folder / "prefix"
    shutil.copytree(shared, prefix, symlinks=True, copy_function=_copy_if_there,
                    ignore=shutil.ignore_patterns("reg*.tmp"))
    saved = os.environ["WINEPREFIX"]
    os.environ["WINEPREFIX"] = str(prefix)
    try:
        start_wine_server()
        yield prefix
    finally:
        subprocess.run(["wineserver", "-k"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        os.environ["WINEPREFIX"] = saved
        shutil.rmtree(prefix, ignore_errors=True)
