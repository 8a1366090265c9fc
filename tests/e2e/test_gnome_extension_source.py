"""The GNOME Shell extension's source as GNOME's extension review reads it: clean under
ESLint (Debian's eslint, with the project's configuration for GJS scripts) and free of
synchronous I/O, which would stall the whole shell."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

from gnome_shell import EXTENSION

CONFIG = EXTENSION.parent / "eslintrc.json"
# Calls that block the shell's main loop: any *_sync, whole-file reads and writes, and the
# Gio.DBus.session/system getters (which connect synchronously).
SYNC_IO = re.compile(r"\w_sync\s*\(|\bGLib\.file_[gs]et_contents\b|\.(load|replace)_contents\s*\(|"
                     r"\bGio\.DBus\.(session|system)\b")


def eslint(*files: Path) -> subprocess.CompletedProcess:
    if shutil.which("eslint") is None:
        pytest.skip("no eslint (package eslint)")
    # Debian's eslint finds its modules in /usr/share/nodejs, where Debian's node looks by itself.
    env = dict(os.environ, NODE_PATH="/usr/share/nodejs")
    return subprocess.run(["eslint", "--no-eslintrc", "--no-ignore", "-c", str(CONFIG), "-f", "unix", *map(str, files)],
                          capture_output=True, text=True, env=env, timeout=120)


def test_eslint_finds_nothing_in_the_extension():
    done = eslint(EXTENSION / "extension.js")
    assert done.returncode == 0, done.stdout + done.stderr


@pytest.mark.parametrize("script, clean", [
    ("'use strict';\nconst { Gio } = imports.gi;\nlog(global.stage);\nlogError(new Gio.Cancellable());\n", True),
    ("'use strict';\nconst a = 1;\nundefinedName();\n", False),  # an unknown global and an unused constant
    ("const b = 1;\nlog(b);\n", False),  # not strict
])
def test_the_lint_configuration_knows_gjs_and_still_finds_faults(tmp_path, script, clean):
    sample = tmp_path / "sample.js"
    sample.write_text(script)
    done = eslint(sample)
    assert (done.returncode == 0) == clean, done.stdout + done.stderr
    if not clean:
        assert done.returncode == 1, done.stderr  # problems found, not a broken run


@pytest.mark.parametrize("line, blocking", [
    ("connection.call_sync(name, path, iface, 'Resend', null, null, 0, -1, null);", True),
    ("const [ok, bytes] = GLib.file_get_contents('/etc/hostname');", True),
    ("file.load_contents(null);", True),
    ("GLib.spawn_command_line_sync('true');", True),
    ("Gio.DBus.session.call(name, path, iface, 'Resend', null, null, 0, -1, null, done);", True),
    ("connection.call(owner, path, iface, 'Resend', null, null, 0, -1, cancellable, done);", False),
    ("file.load_contents_async(null, done);", False),
])
def test_the_sync_io_check_tells_blocking_calls(line, blocking):
    assert bool(SYNC_IO.search(line)) == blocking


def test_the_extension_makes_no_synchronous_io():
    source = (EXTENSION / "extension.js").read_text()
    assert not [line for line in source.splitlines() if SYNC_IO.search(line)]
