"""The Debian package as a user and a packager see it: lintian, its contents and
modes, its computed dependencies, and the program, manual page, desktop entry, icons,
udev rule and GNOME Shell extension unpacked into a scratch root."""

from __future__ import annotations

import json
import os
import re
import shutil
import struct
import subprocess
from pathlib import Path

import pytest

from conftest import ROOT

ICON_SIDES = (16, 24, 32, 48, 64, 128, 256)
EXTENSION = "usr/share/gnome-shell/extensions/big-pointer@korvel"
FILES = {
    "usr/bin/korvel": "-rwxr-xr-x",
    "usr/share/applications/korvel.desktop": "-rw-r--r--",
    "usr/lib/udev/rules.d/60-korvel-uinput.rules": "-rw-r--r--",
    "usr/share/man/man1/korvel.1.gz": "-rw-r--r--",
    "usr/share/doc/korvel/copyright": "-rw-r--r--",
    "usr/share/doc/korvel/changelog.gz": "-rw-r--r--",
    f"{EXTENSION}/metadata.json": "-rw-r--r--",
    f"{EXTENSION}/extension.js": "-rw-r--r--",
    **{f"usr/share/icons/hicolor/{s}x{s}/apps/korvel.png": "-rw-r--r--" for s in ICON_SIDES},
}


def package_file() -> Path | None:
    named = os.environ.get("KORVEL_DEB")
    if named:
        return Path(named)
    found = sorted((ROOT / "build").glob("korvel_*.deb"), key=lambda p: p.stat().st_mtime)
    return found[-1] if found else None


@pytest.fixture(scope="module")
def deb() -> Path:
    found = package_file()
    if found is None or not found.exists():
        pytest.skip("no Debian package: ./run package builds it")
    return found


@pytest.fixture(scope="module")
def unpacked(deb, tmp_path_factory) -> Path:
    root = tmp_path_factory.mktemp("deb") / "root"
    subprocess.run(["dpkg-deb", "-x", str(deb), str(root)], check=True)
    return root


def run(*args: str, **kwargs) -> subprocess.CompletedProcess:
    return subprocess.run(list(args), capture_output=True, text=True, timeout=300, **kwargs)


def test_lintian_reports_no_errors(deb):
    done = run("lintian", "--fail-on", "error", str(deb))
    assert done.returncode == 0, done.stdout + done.stderr
    assert not re.search(r"^E: ", done.stdout, re.M), done.stdout


def test_contents_hold_every_file_with_sane_modes(deb):
    entries = {}
    for line in run("dpkg-deb", "--contents", str(deb)).stdout.splitlines():
        mode, owner, _size, _date, _time, path = line.split(None, 5)
        entries[path.removeprefix("./").rstrip("/")] = (mode, owner)
    files = {path: mode for path, (mode, _) in entries.items() if not mode.startswith("d")}
    assert files == FILES
    for path, (mode, owner) in entries.items():
        assert owner == "root/root", path
        if mode.startswith("d"):
            assert mode == "drwxr-xr-x", path


def owning_package(library: str) -> str:
    """The package that ships a library, under any of its names (merged /usr, links)."""
    real = os.path.realpath(library)
    for name in dict.fromkeys([library, real, real.removeprefix("/usr"), "/usr" + library]):
        done = run("dpkg", "-S", name)
        if done.returncode == 0:
            return done.stdout.split(":")[0]
    return ""


def test_depends_name_the_package_of_every_linked_library(deb, unpacked):
    depends = run("dpkg-deb", "-f", str(deb), "Depends").stdout
    named = {re.match(r"\s*([^\s(]+)", alternative).group(1) for alternative in re.split(r"[,|]", depends)}
    needed = re.findall(r"NEEDED\s+(\S+)", run("objdump", "-p", str(unpacked / "usr/bin/korvel")).stdout)
    assert needed
    for soname in needed:
        path = re.search(rf"{re.escape(soname)} => (\S+)", run("ldd", str(unpacked / "usr/bin/korvel")).stdout)
        assert path, soname
        owner = owning_package(path.group(1))
        assert owner in named, f"{soname} comes from {owner}, which Depends ({depends.strip()}) leaves out"


def test_installed_program_prints_its_help(unpacked):
    done = run(str(unpacked / "usr/bin/korvel"), "--help")
    assert done.returncode == 0
    assert done.stderr.startswith("korvel: the Korvel receiver for Linux and Windows\n")


def test_manual_page_renders_cleanly_and_lists_every_option_of_the_help(unpacked):
    if shutil.which("man") is None:
        pytest.skip("no man")
    page = run("man", "--warnings", "-l", str(unpacked / "usr/share/man/man1/korvel.1.gz"),
               env={**os.environ, "MANWIDTH": "100", "LC_ALL": "C.UTF-8"})
    assert page.returncode == 0 and page.stderr == "", page.stderr
    help_text = run(str(unpacked / "usr/bin/korvel"), "--help").stderr
    options = re.findall(r"^  (--\S+)", help_text, re.M)
    assert len(options) >= 10
    for option in options + ["-h"]:
        assert re.search(rf"(^|\s){re.escape(option)}\b", page.stdout, re.M), option
    for description in re.findall(r"^  --\S+(?: <[^>]+>)? +(\S.*)$", help_text, re.M):
        assert " ".join(description.split()[:4]) in " ".join(page.stdout.split()), description


def test_desktop_entry_is_valid_and_names_the_installed_program_and_icon(unpacked):
    entry = unpacked / "usr/share/applications/korvel.desktop"
    done = run("desktop-file-validate", str(entry))
    assert done.returncode == 0 and done.stdout == "", done.stdout
    fields = dict(line.split("=", 1) for line in entry.read_text().splitlines() if "=" in line)
    assert (unpacked / "usr/bin" / fields["Exec"].split()[0]).exists()
    assert (unpacked / f"usr/share/icons/hicolor/48x48/apps/{fields['Icon']}.png").exists()
    # KWin offers its fake input only to programs whose installed entry asks for it.
    assert fields["X-KDE-Wayland-Interfaces"] == "org_kde_kwin_fake_input"


def test_gnome_shell_extension_names_its_folder_and_the_shell_it_was_tested_with(unpacked):
    metadata = json.loads((unpacked / EXTENSION / "metadata.json").read_text())
    assert metadata["uuid"] == "big-pointer@korvel" == Path(EXTENSION).name
    assert metadata["name"] == "Korvel big pointer" and metadata["description"]
    assert metadata["shell-version"] == ["43"]


def test_icons_are_rgba_pngs_of_their_folders_size(unpacked):
    for side in ICON_SIDES:
        data = (unpacked / f"usr/share/icons/hicolor/{side}x{side}/apps/korvel.png").read_bytes()
        assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR"
        width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
        assert (width, height, depth, colour) == (side, side, 8, 6), side


# One udev rule: comma-separated KEY op "value" pairs (KEY may carry {attribute}).
RULE_PAIR = re.compile(r'\s*([A-Z_]+(?:\{[^}"]+\})?)\s*(==|!=|\+=|-=|:=|=)\s*"([^"]*)"\s*(?:,|$)')


def rule_pairs(line: str) -> list[tuple[str, str, str]] | None:
    pairs, at = [], 0
    while at < len(line):
        m = RULE_PAIR.match(line, at)
        if not m:
            return None
        pairs.append(m.groups())
        at = m.end()
    return pairs or None


@pytest.mark.parametrize("line, good", [
    ('KERNEL=="uinput", SUBSYSTEM=="misc", TAG+="uaccess"', True),
    ('KERNEL=="uinput" SUBSYSTEM=="misc"', False),  # a missing comma
    ('KERNEL=="uinput", TAG+="uaccess', False),     # an unclosed quote
])
def test_rule_syntax_check_tells_good_from_broken(line, good):
    assert (rule_pairs(line) is not None) == good


def test_udev_rule_gives_the_seat_user_uinput(unpacked):
    rule = unpacked / "usr/lib/udev/rules.d/60-korvel-uinput.rules"
    assert rule.name < "73", "uaccess tags must be set before 73-seat-late.rules"
    lines = [ln for ln in rule.read_text().splitlines() if ln.strip() and not ln.lstrip().startswith("#")]
    assert len(lines) == 1
    pairs = rule_pairs(lines[0])
    assert pairs is not None, lines[0]
    assert {("KERNEL", "==", "uinput"), ("SUBSYSTEM", "==", "misc"), ("TAG", "+=", "uaccess"),
            ("OPTIONS", "+=", "static_node=uinput")} == set(pairs)


def test_udev_itself_accepts_the_rule(unpacked):
    """udev's own check, where this machine has one: the package `udev` is no build
    dependency, and `udevadm verify` came with systemd 254."""
    if shutil.which("udevadm") is None:
        pytest.skip("no udevadm here (package udev); the rule's syntax is checked above")
    if run("udevadm", "verify", "--help").returncode != 0:
        pytest.skip("this udevadm has no verify (systemd before 254); the rule's syntax is checked above")
    done = run("udevadm", "verify", "--no-summary", str(unpacked / "usr/lib/udev/rules.d/60-korvel-uinput.rules"))
    assert done.returncode == 0, done.stdout + done.stderr
