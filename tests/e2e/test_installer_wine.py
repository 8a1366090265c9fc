"""The Windows installer as a user runs it, under Wine: a silent install into a fresh
prefix, a second install over the running copy, an update over a copy that won't quit,
the silent uninstaller, the pages of the installer and of the uninstaller as a user
clicks through them, an installer built with the gamepad driver's installer, and a
signed one.

The steps share one throwaway prefix and run in order: each starts from what the one
before left behind. The pages are read and pressed through the Win32 API by the test
helper korvel_dialog.exe."""

from __future__ import annotations

import os
import re
import shutil
import signal
import subprocess
from pathlib import Path

import pytest

from conftest import EXE, ROOT, wait_until, wine_log_path
from test_tray_wine import (KORVEL_KEY, RUN_KEY, balloon_shown, close_through_tray, fresh_prefix,  # noqa: F401
                            reg_value, tray_shown, wine)

WINDOWS_BUILD = Path(EXE).parent
DIALOG = WINDOWS_BUILD / "tests" / "korvel_dialog.exe"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvel"
OTHER_COPY = r'"C:\Tools\korvel.exe"'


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


def version() -> str:
    return re.search(r"korvel-setup-(.+)\.exe$", SETUP.name).group(1)


def set_run_value(data: str) -> None:
    assert wine("reg", "add", RUN_KEY, "/v", "Korvel", "/t", "REG_SZ", "/d", data, "/f").returncode == 0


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
    expected = {
        "DisplayName": "REG_SZ Korvel",
        "DisplayVersion": f"REG_SZ {version()}",
        "Publisher": "REG_SZ Korvel",
        "HelpLink": "REG_SZ https://korvel.app/windows",
        "URLInfoAbout": "REG_SZ https://korvel.app",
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

    # The installer started the receiver with the welcome, and switched start at sign-in
    # on for the installed copy, as a first start did; it marked the first start as done.
    assert any("--welcome" in c for c in processes(prefix).values()), processes(prefix)
    assert wait_until(lambda: re.search(r'^Korvel receiver ".+"\r?$', log_text(), re.M), 30), log_text()
    assert wait_until(tray_shown, 20), "no icon in Wine's system tray"
    assert reg_value(RUN_KEY, "Korvel") == f'REG_SZ "{target}\\korvel.exe"'
    assert reg_value(KORVEL_KEY, "Launched") == "REG_DWORD 0x1"


def test_installing_over_the_running_copy_quits_it_and_replaces_the_file(prefix):
    before = receiver_pids(prefix)
    assert len(before) == 1
    installed = install_folder() / "korvel.exe"
    with open(installed, "ab") as f:  # an older build: the upgrade must put the new one in its place
        f.write(b"older build")
    set_run_value(OTHER_COPY)  # start at sign-in went to a portable copy meanwhile

    run_setup()
    assert reg_value(RUN_KEY, "Korvel") == f'REG_SZ "{windows_install_folder()}\\korvel.exe"'
    assert installed.read_bytes() == Path(EXE).read_bytes()
    assert wait_until(lambda: receiver_pids(prefix) and not receiver_pids(prefix) & before, 20), processes(prefix)
    assert len(receiver_pids(prefix)) == 1
    assert wait_until(lambda: re.search(r'^Korvel receiver ".+"\r?$', log_text(), re.M), 30), log_text()
    assert "already running" not in log_text()
    assert wait_until(tray_shown, 20)


def start_without_tray(program: Path) -> subprocess.Popen:
    return subprocess.Popen(["wine", str(program), "--no-tray", "--print", "--no-bluetooth", "--port", "0"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)


def test_a_copy_that_wont_quit_stops_the_update_and_the_uninstall_with_nothing_changed(prefix):
    close_through_tray()
    assert wait_until(lambda: not receiver_pids(prefix), 20), processes(prefix)
    installed = install_folder() / "korvel.exe"
    with open(installed, "ab") as f:
        f.write(b"older build")
    old = installed.read_bytes()
    assert wine("reg", "add", UNINSTALL_KEY, "/v", "DisplayVersion", "/d", "0.9.0", "/f").returncode == 0

    stubborn = start_without_tray(installed)  # no tray window to ask: it runs on
    try:
        assert wait_until(lambda: receiver_pids(prefix), 20)
        assert wine(str(SETUP), "/S").returncode == 2
        assert installed.read_bytes() == old
        assert reg_value(UNINSTALL_KEY, "DisplayVersion") == "REG_SZ 0.9.0"
    finally:
        os.killpg(stubborn.pid, signal.SIGKILL)
        stubborn.wait(10)
    assert wait_until(lambda: not receiver_pids(prefix), 20), processes(prefix)

    # An elevated copy: its mutex denies access, which is not "gone".
    hold_guard = WINDOWS_BUILD / "tests" / "korvel_hold_guard.exe"
    holder = subprocess.Popen(["wine", str(hold_guard), "60"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        assert holder.stdout.readline().strip() == b"held"
        # In place (_?=), so that its exit status is the uninstaller's own.
        folder = windows_install_folder()
        assert wine(str(install_folder() / "uninstall.exe"), "/S", f"_?={folder}").returncode == 2
        assert installed.read_bytes() == old
        assert reg_value(UNINSTALL_KEY, "DisplayName") == "REG_SZ Korvel"
    finally:
        os.killpg(holder.pid, signal.SIGKILL)
        holder.wait(10)

    run_setup()  # now it goes through
    assert installed.read_bytes() == Path(EXE).read_bytes()
    assert reg_value(UNINSTALL_KEY, "DisplayVersion") == f"REG_SZ {version()}"
    assert wait_until(lambda: receiver_pids(prefix), 20)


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


# --- the pages, as a user clicks through them --------------------------------------------

def page() -> list[str]:
    """The visible dialogs' lines from korvel_dialog: "window|<title>", "<class>|<check>|<text>"."""
    return wine(str(DIALOG), "texts").stdout.splitlines()


def shows(text: str) -> bool:
    return any(line.split("|")[-1] == text for line in page())


def box(text: str) -> str:
    """"x" when the check box is ticked, "-" when not."""
    found = [line.split("|")[1] for line in page() if line.startswith("Button|") and line.split("|")[-1] == text]
    assert found, (text, page())
    return found[0]


def press(text: str, timeout: float = 30) -> None:
    assert wait_until(lambda: wine(str(DIALOG), "click", text).returncode == 0, timeout), (text, page())


def tick(text: str, on: bool) -> None:
    assert wine(str(DIALOG), "tick", text, "1" if on else "0").returncode == 0, (text, page())


def start_interactive(program: Path) -> subprocess.Popen:
    return subprocess.Popen(["wine", str(program)], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)


def click_through_to_the_finish_page(welcome_title: str) -> subprocess.Popen:
    if not DIALOG.exists():
        pytest.skip(f"no {DIALOG}")
    setup = start_interactive(SETUP)
    assert wait_until(lambda: shows(welcome_title), 30), page()
    assert any(line.startswith("Static||Korvel lets your iPhone or Apple Watch drive this computer") for line in page())
    press("Next >")
    assert wait_until(lambda: shows("Choose Install Location"), 10), page()
    assert shows(f"Korvel {version()}"), "the version in the footer"
    press("Install")
    assert wait_until(lambda: shows(f"Korvel {version()} is installed"), 60), page()
    return setup


FIREWALL_BOX = "Allow Wi-Fi remotes through Windows Firewall (asks for permission once)"


def test_first_install_pages_and_the_finish_page_deciding_sign_in_and_start(prefix):
    assert reg_value(UNINSTALL_KEY, "DisplayName") is None and not receiver_pids(prefix)
    setup = click_through_to_the_finish_page(f"Welcome to Korvel {version()}")
    assert [box(t) for t in ("Start Korvel now", "Start Korvel when I sign in", FIREWALL_BOX)] == ["x", "x", "x"]
    tick("Start Korvel now", False)
    tick(FIREWALL_BOX, False)
    press("Finish")
    assert setup.wait(30) == 0
    assert reg_value(RUN_KEY, "Korvel") == f'REG_SZ "{windows_install_folder()}\\korvel.exe"'
    assert reg_value(KORVEL_KEY, "FirewallRules") is None
    assert not receiver_pids(prefix), "not started when its box is empty"


def test_update_pages_keep_sign_in_off_when_unticked_and_start_korvel(prefix):
    assert wine("reg", "add", UNINSTALL_KEY, "/v", "DisplayVersion", "/d", "0.9.0", "/f").returncode == 0
    assert wine("reg", "add", KORVEL_KEY, "/v", "FirewallRules", "/t", "REG_DWORD", "/d", "1", "/f").returncode == 0
    setup = click_through_to_the_finish_page(f"Updating Korvel 0.9.0 to {version()}")
    assert box("Start Korvel when I sign in") == "x", "it was on"
    assert box(FIREWALL_BOX) == "-", "the rules for this folder are there"
    tick("Start Korvel when I sign in", False)
    # Ticked, the box runs korvel.exe --allow-firewall elevated. Wine's firewall takes the
    # rule (and keeps nothing), so the step reports success and the setup records it again.
    tick(FIREWALL_BOX, True)
    assert wine("reg", "delete", KORVEL_KEY, "/v", "FirewallRules", "/f").returncode == 0
    press("Finish")
    assert setup.wait(30) == 0
    assert reg_value(KORVEL_KEY, "FirewallRules") == "REG_DWORD 0x1"
    assert reg_value(RUN_KEY, "Korvel") is None
    assert wait_until(lambda: any("--welcome" in c for c in processes(prefix).values()), 20), processes(prefix)
    assert wait_until(lambda: re.search(r'^Korvel receiver ".+"\r?$', log_text(), re.M), 30), log_text()


def test_uninstaller_confirm_page_and_its_log_box(prefix):
    assert wine_log_path().is_file()
    uninstaller = start_interactive(install_folder() / "uninstall.exe")
    assert wait_until(lambda: shows("Also delete Korvel's log file"), 30), page()
    assert shows("Uninstall Korvel") and box("Also delete Korvel's log file") == "-"
    tick("Also delete Korvel's log file", True)
    press("Uninstall")
    assert wait_until(lambda: shows("Korvel is removed"), 60), page()
    press("Close")
    uninstaller.wait(30)
    assert wait_until(lambda: reg_value(UNINSTALL_KEY, "DisplayName") is None and not install_folder().exists(), 30)
    assert wait_until(lambda: not processes(prefix), 20), processes(prefix)
    assert not wine_log_path().parent.exists(), "the log went, as ticked"


# --- other builds of the installer ------------------------------------------------------

def build_setup(folder: Path, *extra: str, env: dict | None = None,
                build: Path = WINDOWS_BUILD) -> tuple[Path, subprocess.CompletedProcess]:
    setup = folder / f"korvel-setup-{version()}.exe"
    done = subprocess.run([str(ROOT / "packaging" / "windows" / "build-installer"), str(build), str(setup),
                           *extra], capture_output=True, text=True, timeout=300, env={**os.environ, **(env or {})})
    assert done.returncode == 0, done.stdout + done.stderr
    return setup, done


def setup_with_driver(folder: Path) -> tuple[Path, bytes]:
    """The same installer built with a (stand-in) gamepad driver installer to put beside korvel.exe."""
    driver = folder / "ViGEmBus_1.22.0_x64_x86_arm64.exe"
    driver.write_bytes(b"MZ stand-in for the driver's installer")
    setup, _ = build_setup(folder, str(driver))
    return setup, driver.read_bytes()


def test_driver_installer_goes_beside_the_program_and_uninstall_takes_the_log_when_asked(prefix, tmp_path):
    setup, driver = setup_with_driver(tmp_path)
    assert wine(str(setup), "/S").returncode == 0
    assert (install_folder() / "ViGEmBus_1.22.0_x64_x86_arm64.exe").read_bytes() == driver
    assert wait_until(lambda: receiver_pids(prefix), 20)
    assert wait_until(lambda: reg_value(RUN_KEY, "Korvel") is not None, 20)
    set_run_value(OTHER_COPY)

    uninstall("/REMOVELOG")
    assert wait_until(lambda: not processes(prefix), 20), processes(prefix)
    assert not install_folder().exists(), "the driver's installer goes with the rest"
    assert not wine_log_path().parent.exists()
    assert reg_value(RUN_KEY, "Korvel") == f"REG_SZ {OTHER_COPY}", "a start entry for another copy is not ours"


def test_firewall_step_on_request_in_silent_mode_and_undone_by_the_uninstaller(prefix, tmp_path):
    """Wine can't add firewall rules, so korvel.exe is a stand-in here that records how it was run."""
    stand_in = WINDOWS_BUILD / "tests" / "korvel_stand_in.exe"
    if not stand_in.exists():
        pytest.skip(f"no {stand_in}")
    build = tmp_path / "build"
    build.mkdir()
    shutil.copy(stand_in, build / "korvel.exe")
    for name in ("korvel.ico", "korvel-setup.nsh"):
        shutil.copy(WINDOWS_BUILD / name, build / name)
    setup, _ = build_setup(tmp_path, build=build)

    assert wine(str(setup), "/S", "/FIREWALL").returncode == 0
    runs = install_folder() / "runs.txt"
    assert wait_until(lambda: runs.exists() and len(runs.read_text().splitlines()) == 2, 20)
    assert runs.read_text().splitlines() == ["--allow-firewall", "--welcome"], "the rules before the first listen"
    assert reg_value(KORVEL_KEY, "FirewallRules") == "REG_DWORD 0x1"

    folder = windows_install_folder()
    assert wine(str(install_folder() / "uninstall.exe"), "/S", f"_?={folder}").returncode == 0
    assert runs.read_text().splitlines()[2:] == ["--remove-firewall"]
    assert not (install_folder() / "korvel.exe").exists()
    assert reg_value(UNINSTALL_KEY, "DisplayName") is None
    assert wine("reg", "query", KORVEL_KEY).returncode != 0
    shutil.rmtree(install_folder())


def self_signed_certificate(folder: Path, password: bytes) -> tuple[Path, Path]:
    """A throwaway code-signing certificate: the PKCS#12 file and the certificate alone (PEM)."""
    import datetime

    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import rsa
    from cryptography.hazmat.primitives.serialization import pkcs12
    from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Korvel test signer")])
    now = datetime.datetime.now(datetime.timezone.utc)
    certificate = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
                   .serial_number(x509.random_serial_number())
                   .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=30))
                   .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
                   .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.CODE_SIGNING]), critical=False)
                   .sign(key, hashes.SHA256()))
    pfx, pem = folder / "signer.pfx", folder / "signer.pem"
    pfx.write_bytes(pkcs12.serialize_key_and_certificates(b"signer", key, certificate, None,
                                                          serialization.BestAvailableEncryption(password)))
    pem.write_bytes(certificate.public_bytes(serialization.Encoding.PEM))
    return pfx, pem


def verified(program: Path, ca: Path) -> bool:
    done = subprocess.run(["osslsigncode", "verify", "-CAfile", str(ca), "-in", str(program)], capture_output=True,
                          text=True, timeout=60)
    return done.returncode == 0


def test_signed_build_signs_the_program_the_uninstaller_and_the_setup(prefix, tmp_path):
    password = b"throwaway-Pa55word"
    pfx, ca = self_signed_certificate(tmp_path, password)
    pass_file = tmp_path / "password"
    pass_file.write_bytes(password)
    setup, done = build_setup(tmp_path, env={"KORVEL_SIGN_PFX": str(pfx), "KORVEL_SIGN_PASS_FILE": str(pass_file)})
    assert password.decode() not in done.stdout + done.stderr
    assert verified(setup, ca)
    assert not verified(SETUP, ca), "the build without a certificate is not signed"

    assert wine(str(setup), "/S").returncode == 0
    assert verified(install_folder() / "korvel.exe", ca)
    assert verified(install_folder() / "uninstall.exe", ca)
    assert not verified(Path(EXE), ca), "the build's own korvel.exe stays as built"
