"""The Windows installer as a user runs it, under Wine: a silent install into a fresh
prefix, a second install over the running copy, the silent uninstaller, and an
installer built with the gamepad driver's installer, uninstalled with its log.

The steps share one throwaway prefix and run in order: each starts from what the one
before left behind."""

from __future__ import annotations

import os
import re
import subprocess
from pathlib import Path

import pytest

from conftest import EXE, ROOT, wait_until, wine_log_path
from test_tray_wine import (KORVEL_KEY, RUN_KEY, balloon_shown, fresh_prefix, reg_value, tray_shown,  # noqa: F401
                            wine)

ICON = Path(EXE).parent / "korvel.ico"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvel"


def setup_program() -> Path | None:
    named = os.environ.get("KORVEL_SETUP")
    if named:
        return Path(named)
    found = sorted((ROOT / "build" / "windows").glob("korvel-setup-*.exe"), key=lambda p: p.stat().st_mtime)
    return found[-1] if found else None


SETUP = setup_program()


@pytest.fixture(scope="module")
def prefix(request):
    if SETUP is None or not SETUP.exists():
        pytest.skip("no installer: ./run package builds it")
    fresh = request.getfixturevalue("fresh_prefix")  # only now: copying a prefix takes a while
    # Wine would turn the Start menu shortcut into a desktop entry in the real home folder.
    saved = os.environ.get("WINEDLLOVERRIDES", "")
    os.environ["WINEDLLOVERRIDES"] = ";".join(filter(None, [saved, "winemenubuilder.exe=d"]))
    yield fresh
    os.environ["WINEDLLOVERRIDES"] = saved


def user_folder() -> Path:
    return wine_log_path().parents[3]  # .../users/<user>/AppData/Local/Korvel/korvel.log


def install_folder() -> Path:
    return user_folder() / "AppData" / "Local" / "Programs" / "Korvel"


def shortcut() -> Path:
    return user_folder() / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Korvel.lnk"


def processes(prefix: Path) -> dict[int, str]:
    """pid -> command line of this prefix's receivers and uninstallers (NSIS runs a copy, Au_.exe)."""
    found = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            environment = (entry / "environ").read_bytes().split(b"\0")
            command = (entry / "cmdline").read_bytes().replace(b"\0", b" ").decode("utf-8", "replace")
        except OSError:
            continue
        if f"WINEPREFIX={prefix}".encode() in environment and re.search(r"korvel\.exe|au_\.exe", command, re.I):
            found[int(entry.name)] = command.strip()
    return found


def receiver_pids(prefix: Path) -> set[int]:
    return {pid for pid, command in processes(prefix).items() if re.search(r"korvel\.exe", command, re.I)}


def log_text() -> str:
    try:
        return wine_log_path().read_bytes().decode("utf-8", "replace")
    except FileNotFoundError:
        return ""


def run_setup() -> None:
    assert wine(str(SETUP), "/S").returncode == 0


def windows_install_folder() -> str:
    return wine("cmd", "/c", "echo", r"%LOCALAPPDATA%\Programs\Korvel").stdout.strip()


def test_silent_install_puts_everything_in_place_and_starts_with_the_welcome(prefix):
    run_setup()
    # Wine shows the balloon for a few seconds only: look for it first.
    assert wait_until(balloon_shown, 30), "the welcome balloon"
    folder = install_folder()
    assert (folder / "korvel.exe").read_bytes() == Path(EXE).read_bytes()
    assert {p.name for p in folder.iterdir()} == {"korvel.exe", "uninstall.exe"}
    assert shortcut().is_file()

    target = windows_install_folder()
    version = re.search(r"korvel-setup-(.+)\.exe$", SETUP.name).group(1)
    expected = {
        "DisplayName": "REG_SZ Korvel",
        "DisplayVersion": f"REG_SZ {version}",
        "Publisher": "REG_SZ Korvel developers",
        "DisplayIcon": f"REG_SZ {target}\\korvel.exe,0",
        "InstallLocation": f"REG_SZ {target}",
        "UninstallString": f'REG_SZ "{target}\\uninstall.exe"',
        "QuietUninstallString": f'REG_SZ "{target}\\uninstall.exe" /S',
        "NoModify": "REG_DWORD 0x1",
        "NoRepair": "REG_DWORD 0x1",
    }
    for name, value in expected.items():
        assert reg_value(UNINSTALL_KEY, name) == value, name
    size_kb = int(reg_value(UNINSTALL_KEY, "EstimatedSize").split()[1], 16)
    on_disk_kb = sum(p.stat().st_size for p in folder.iterdir()) / 1024
    assert abs(size_kb - on_disk_kb) <= 8, (size_kb, on_disk_kb)

    # The installer started the receiver with the welcome; as a first launch it also
    # switched start at sign-in on, for the installed copy.
    assert any("--welcome" in c for c in processes(prefix).values()), processes(prefix)
    assert wait_until(lambda: re.search(r'^Korvel receiver ".+"\r?$', log_text(), re.M), 30), log_text()
    assert wait_until(tray_shown, 20), "no icon in Wine's system tray"
    assert reg_value(RUN_KEY, "Korvel") == f'REG_SZ "{target}\\korvel.exe"'


def test_installing_over_the_running_copy_quits_it_and_replaces_the_file(prefix):
    before = receiver_pids(prefix)
    assert len(before) == 1
    installed = install_folder() / "korvel.exe"
    with open(installed, "ab") as f:  # an older build: the upgrade must put the new one in its place
        f.write(b"older build")

    run_setup()
    assert installed.read_bytes() == Path(EXE).read_bytes()
    assert wait_until(lambda: receiver_pids(prefix) and not receiver_pids(prefix) & before, 20), processes(prefix)
    assert len(receiver_pids(prefix)) == 1
    assert wait_until(lambda: re.search(r'^Korvel receiver ".+"\r?$', log_text(), re.M), 30), log_text()
    assert "already running" not in log_text()
    assert wait_until(tray_shown, 20)


def uninstall(*options: str) -> None:
    folder = install_folder()
    assert wine(str(folder / "uninstall.exe"), "/S", *options).returncode == 0
    # The uninstaller hands over to a copy of itself in the temporary folder and returns.
    assert wait_until(lambda: reg_value(UNINSTALL_KEY, "DisplayName") is None and not folder.exists(), 30)


def test_silent_uninstall_stops_the_receiver_and_leaves_only_the_log(prefix):
    assert receiver_pids(prefix)
    uninstall()
    assert wait_until(lambda: not processes(prefix), 20), processes(prefix)
    assert not install_folder().exists()
    assert not shortcut().exists()
    assert reg_value(RUN_KEY, "Korvel") is None
    assert wine("reg", "query", KORVEL_KEY).returncode != 0, "the first-launch marker goes too"
    assert wine("reg", "query", UNINSTALL_KEY).returncode != 0
    assert wait_until(lambda: not tray_shown(), 10)
    assert wine_log_path().is_file(), "the log stays unless asked"


def setup_with_driver(folder: Path) -> tuple[Path, bytes]:
    """The same installer built with a (stand-in) gamepad driver installer to put beside korvel.exe."""
    driver = folder / "ViGEmBus_1.22.0_x64_x86_arm64.exe"
    driver.write_bytes(b"MZ stand-in for the driver's installer")
    version = re.search(r"korvel-setup-(.+)\.exe$", SETUP.name).group(1)
    setup = folder / f"korvel-setup-{version}.exe"
    done = subprocess.run([str(ROOT / "packaging" / "windows" / "build-installer"), EXE, str(ICON), version,
                           str(setup), str(driver)], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    return setup, driver.read_bytes()


def test_driver_installer_goes_beside_the_program_and_uninstall_takes_the_log_when_asked(prefix, tmp_path):
    if not ICON.exists():
        pytest.skip(f"no {ICON}")
    setup, driver = setup_with_driver(tmp_path)
    assert wine(str(setup), "/S").returncode == 0
    assert (install_folder() / "ViGEmBus_1.22.0_x64_x86_arm64.exe").read_bytes() == driver
    assert wait_until(lambda: receiver_pids(prefix), 20)
    assert wait_until(lambda: reg_value(RUN_KEY, "Korvel") is not None, 20)
    other = r'"C:\Tools\korvel.exe"'
    assert wine("reg", "add", RUN_KEY, "/v", "Korvel", "/t", "REG_SZ", "/d", other, "/f").returncode == 0

    uninstall("/REMOVELOG")
    assert wait_until(lambda: not processes(prefix), 20), processes(prefix)
    assert not install_folder().exists(), "the driver's installer goes with the rest"
    assert not wine_log_path().parent.exists()
    assert reg_value(RUN_KEY, "Korvel") == f"REG_SZ {other}", "a start entry for another copy is not ours"
