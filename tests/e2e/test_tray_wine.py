"""The tray under Wine: first and second launch, the status on the icon, the firewall, and Quit.

These run in a throwaway copy of the Wine prefix, so that the first launch really is
one (no "Launched" marker) and the shared prefix keeps no start-at-sign-in entry.
"""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

import korvel_remote
from conftest import EXE, available, copied_wine_prefix, start_receiver, wait_until

KORVEL_KEY = r"HKCU\Software\Korvel"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvel"
INSTALL_DRIVER = "Install the gamepad driver\u2026"
THEME_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize"
CLOSE_TRAY = Path(EXE).parent / "tests" / "korvel_close_tray.exe"
TRAY_ARGS = ["--print", "--no-bluetooth"]  # the tray is on unless --no-tray


def wine(*args: str, check: bool = False) -> subprocess.CompletedProcess:
    # Output goes through a file, not a pipe: a wineserver started on the way inherits
    # the handles and would hold a pipe open long after the command has ended.
    with tempfile.TemporaryFile() as out:
        done = subprocess.run(["wine", *args], stdout=out, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                              timeout=60, check=check)
        out.seek(0)
        done.stdout = out.read().decode("utf-8", "replace")
    return done


def reg_value(key: str, name: str) -> str | None:
    """The value as `reg query` prints it ("REG_SZ <data>"), or None when missing."""
    done = wine("reg", "query", key, "/v", name)
    if done.returncode != 0:
        return None
    for line in done.stdout.splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[0] == name:
            return " ".join(parts[1:])
    return None


def visible_windows() -> list[tuple[str, str]]:
    """(name, geometry) of every visible X window."""
    done = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""], capture_output=True, text=True)
    windows = []
    for wid in done.stdout.split():
        name = subprocess.run(["xdotool", "getwindowname", wid], capture_output=True, text=True).stdout.strip()
        geometry = subprocess.run(["xdotool", "getwindowgeometry", wid], capture_output=True, text=True).stdout
        size = geometry.split("Geometry:")[-1].strip() if "Geometry:" in geometry else ""
        wm_class = subprocess.run(["xprop", "-id", wid, "WM_CLASS"], capture_output=True, text=True).stdout
        if "explorer.exe" in wm_class:
            windows.append((name, size))
    return windows


def tray_shown() -> bool:
    return any(name == "Wine System Tray" for name, _ in visible_windows())


def balloon_shown() -> bool:
    """Wine shows a notification balloon as a nameless explorer window of some size."""
    for name, size in visible_windows():
        if name == "" and "x" in size:
            w, h = (int(v) for v in size.split("x"))
            if w > 100 and h > 30:
                return True
    return False


def tray_colours() -> set[str]:
    """The colours (#RRGGBB) in Wine's system tray window."""
    done = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Wine System Tray"], capture_output=True,
                          text=True)
    colours = set()
    for wid in done.stdout.split():
        shot = subprocess.run(["import", "-window", wid, "-depth", "8", "txt:-"], capture_output=True, text=True)
        colours |= {word for line in shot.stdout.splitlines()[1:] for word in line.split() if word.startswith("#")}
    return colours


def notices() -> list[str]:
    """The text of each notice that Wine's shell shows now."""
    return [line for line in wine(str(CLOSE_TRAY), "notices").stdout.splitlines() if line.strip()]


def menu() -> list[str]:
    """The tray menu's items, read inside the receiver (greyed ones in brackets, "---" between groups)."""
    done = wine(str(CLOSE_TRAY), "menu")
    assert done.returncode == 0, f"no menu read (status {done.returncode})"
    return done.stdout.splitlines()


def close_through_tray() -> None:
    assert wine(str(CLOSE_TRAY)).returncode == 0, "no KorvelTray window to close"


@pytest.fixture(scope="module")
def fresh_prefix(tmp_path_factory):
    reason = available("wine")
    if reason:
        pytest.skip(reason)
    if not CLOSE_TRAY.exists():
        pytest.skip(f"no {CLOSE_TRAY}")
    if not os.environ.get("DISPLAY") or shutil.which("xdotool") is None:
        pytest.skip("needs an X display and xdotool")
    # The copied registry may hold an earlier marker.
    with copied_wine_prefix(tmp_path_factory.mktemp("tray")) as prefix:
        wine("reg", "delete", KORVEL_KEY, "/f")
        wine("reg", "delete", RUN_KEY, "/v", "Korvel", "/f")
        yield prefix


@pytest.fixture
def receivers(fresh_prefix):
    started = []

    def _start(args=TRAY_ARGS):
        r = start_receiver("wine", list(args))
        started.append(r)
        return r

    yield _start
    for r in reversed(started):
        r.stop()


def windows_path(path: str) -> str:
    return wine("winepath", "-w", path, check=True).stdout.strip()


def test_first_launch_marks_itself_and_starts_at_sign_in(receivers):
    assert reg_value(KORVEL_KEY, "Launched") is None
    r = receivers()
    r.port  # started
    assert wait_until(lambda: reg_value(KORVEL_KEY, "Launched") is not None, 20)
    assert reg_value(KORVEL_KEY, "Launched") == "REG_DWORD 0x1"
    assert reg_value(RUN_KEY, "Korvel") == f'REG_SZ "{windows_path(EXE)}"'
    assert wait_until(tray_shown, 20), "no icon in Wine's system tray"
    assert wait_until(balloon_shown, 10), "a first launch shows the welcome balloon"

    close_through_tray()
    assert r.wait_exit(30) == 0
    assert wait_until(lambda: not tray_shown(), 10), "the icon goes with the receiver"


def test_second_launch_writes_nothing_and_shows_no_balloon(receivers):
    assert reg_value(KORVEL_KEY, "Launched") == "REG_DWORD 0x1"
    wine("reg", "delete", RUN_KEY, "/v", "Korvel", "/f")  # so that a new write would show
    r = receivers()
    r.port
    assert wait_until(tray_shown, 20)
    time.sleep(2)
    assert not balloon_shown()
    assert reg_value(RUN_KEY, "Korvel") is None, "start at sign-in is only switched on at the first launch"
    assert reg_value(KORVEL_KEY, "Launched") == "REG_DWORD 0x1"
    close_through_tray()
    assert r.wait_exit(30) == 0


def test_status_follows_a_wifi_remote_and_quit_ends_with_0(receivers):
    r = receivers()
    r.port
    assert wait_until(tray_shown, 20)
    assert not r.has_line("^Tray:")
    with r.remote() as remote:
        assert remote.send_events([korvel_remote.hello()]) is not None
        r.wait_for(r"^Tray: Connected over Wi-Fi\.$", 5)
    close_through_tray()
    assert r.wait_exit(30) == 0


def test_theme_switch_recolours_the_icon(receivers):
    dark_dot, light_dot = "#F2F3F7", "#14161C"
    wine("reg", "delete", THEME_KEY, "/v", "SystemUsesLightTheme", "/f")  # missing: dark taskbar
    r = receivers()
    r.port
    assert wait_until(lambda: dark_dot in tray_colours(), 20)
    try:
        wine("reg", "add", THEME_KEY, "/v", "SystemUsesLightTheme", "/t", "REG_DWORD", "/d", "1", "/f", check=True)
        assert wine(str(CLOSE_TRAY), "settingchange").returncode == 0
        assert wait_until(lambda: light_dot in tray_colours(), 5), "the icon follows a light taskbar at once"
        assert dark_dot not in tray_colours()
    finally:
        wine("reg", "delete", THEME_KEY, "/v", "SystemUsesLightTheme", "/f")
    close_through_tray()
    assert r.wait_exit(30) == 0


def test_space_or_enter_on_the_icon_opens_the_menu(receivers):
    r = receivers()
    r.port
    assert wait_until(tray_shown, 20)
    assert wine(str(CLOSE_TRAY), "keyselect").returncode == 0, "no menu after NIN_KEYSELECT"
    close_through_tray()
    assert r.wait_exit(30) == 0


def reg_add(key: str, name: str, kind: str, data: str) -> None:
    # `reg add` has been seen to fail once on a busy machine: it is tried again.
    assert wait_until(lambda: wine("reg", "add", key, "/v", name, "/t", kind, "/d", data, "/f").returncode == 0, 20, 0.5)


def not_a_first_launch() -> None:
    reg_add(KORVEL_KEY, "Launched", "REG_DWORD", "1")


def test_a_second_start_shows_the_running_copys_welcome_again(receivers):
    not_a_first_launch()
    r = receivers()
    r.port
    name = next(m.group(1) for line in r.lines() if (m := re.match(r'^Korvel receiver "(.*)"$', line)))
    assert wait_until(tray_shown, 20)
    assert notices() == [], "not a first launch: no notice of its own"
    assert wine(EXE, *TRAY_ARGS, "--port", "0").returncode == 0
    r.wait_for(r"^Korvel is already running\.$", 10)
    welcome = f"It waits here, by the clock. Open Korvel on your iPhone and choose {name}."
    assert wait_until(lambda: welcome in notices(), 10), notices()
    assert r.proc.poll() is None
    close_through_tray()
    assert r.wait_exit(30) == 0


def test_missing_driver_is_watched_without_probing_the_bus(fresh_prefix, tmp_path):
    """While the gamepad driver is missing, the tray's watch reads whether the driver's
    service is registered and leaves the bus alone: start-up's probe stays the only one.
    Wine's trace counts the device enumerations for the bus's interface."""
    trace = tmp_path / "trace.txt"
    # The trace goes to a file: a Wine server started on the way would hold a pipe open.
    with open(trace, "wb") as out:
        proc = subprocess.Popen(["wine", EXE, "--no-bluetooth", "--port", "0"], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=out,
                                env=dict(os.environ, WINEDEBUG="trace+setupapi"), start_new_session=True)
    try:
        assert wait_until(tray_shown, 20)
        time.sleep(4)  # four ticks of the tray's timer
        close_through_tray()
        assert proc.wait(30) == 0
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, 9)
            proc.wait(10)
    text = trace.read_text("utf-8", "replace")
    assert text.count("SetupDiGetClassDevsExW {96e42b22-f5e9-42f8-b043-ed0f932f014f}") == 1


def test_firewall_steps_run_beside_the_receiver_and_wine_shows_no_warning(receivers):
    """Wine's firewall object lists no rules (E_NOTIMPL), so the tray can't tell whether
    Wi-Fi remotes get in and warns of nothing; adding and removing the rule run anyway
    (Wine keeps no rule) and write to the running receiver's log without emptying it."""
    not_a_first_launch()
    r = receivers()
    r.port
    assert wait_until(tray_shown, 20)
    allowed = wine(EXE, "--allow-firewall")
    assert allowed.returncode == 0
    r.wait_for(r"^Firewall: Wi-Fi remotes can reach .*korvel\.exe \(inbound UDP allowed on all network profiles\)\.$", 10)
    r.wait_for(r"^Firewall: can't look for rules that block it \(can't list the rules: .*\(0x80004001\)\)\.$", 5)
    assert wine(EXE, "--remove-firewall").returncode == 0
    r.wait_for(r"^Firewall: Korvel's rule is removed\.$", 10)
    assert r.has_line(r'^Korvel receiver "'), "the log was added to, not emptied"
    assert not r.has_line("Windows Firewall"), "no warning when the rules can't be read"
    assert [item for item in menu() if "Firewall" in item] == []
    assert r.proc.poll() is None
    close_through_tray()
    assert r.wait_exit(30) == 0


def test_an_installed_copy_offers_the_gamepad_driver(receivers):
    """Installed by the setup (its uninstall entry names the program's folder) and with no
    driver installer beside it, the menu still offers the driver: the item opens its release page."""
    not_a_first_launch()
    assert not (Path(EXE).parent / "ViGEmBus_1.22.0_x64_x86_arm64.exe").exists()
    folder = windows_path(str(Path(EXE).parent))
    reg_add(UNINSTALL_KEY, "InstallLocation", "REG_SZ", folder)
    try:
        r = receivers(["--no-bluetooth"])  # without --print: no gamepad driver under Wine
        r.port
        assert wait_until(tray_shown, 20)
        items = menu()
        sign_in = next(i for i, item in enumerate(items) if item.endswith("Start at sign-in"))
        assert items[sign_in + 1] == INSTALL_DRIVER, items
    finally:
        wine("reg", "delete", UNINSTALL_KEY, "/f")
    assert INSTALL_DRIVER not in menu(), "a copy that wasn't installed has nothing to offer"
    close_through_tray()
    assert r.wait_exit(30) == 0
