"""The big pointer extension as the Debian package installs it: the package is unpacked
into a scratch root whose usr/share comes first in the headless gnome-shell's
XDG_DATA_DIRS, so that the shell finds the extension as a system extension that nobody
switched on (as after `apt install`), and the receiver runs from the same tree."""

from __future__ import annotations

import math
import re
import subprocess
from pathlib import Path

import korvel_remote as kr
from conftest import Receiver, wait_until
from gestures import air
from gnome_shell import UUID, Shell
from test_big_pointer_gnome import CENTRE, CURSOR_VISIBLE
from test_package_deb import EXTENSION, deb, unpacked  # noqa: F401 (the package's fixtures)
from test_pointer_gnome_feed import SWITCH_IT_ON

SYSTEM = 1  # GetExtensionInfo's type
ENABLED, DISABLED, INITIALIZED = 1, 2, 6  # its states: loaded and running, or loaded and off
NOTIFICATIONS = ("Main.messageTray.getSources().flatMap(s => s.notifications.map("
                 "n => [s.title, n.title, n.bannerBodyText]))")
ADVICE = ["Korvel", "Korvel big pointer is off",
          "Switch on the Korvel big pointer extension in Extensions or with \"gnome-extensions enable "
          "big-pointer@korvel\"."]
NOT_LOADED = ("Big pointer: GNOME Shell loads the newly installed extension at the next login; log out and in "
              "again, then switch it on in Extensions or with \"gnome-extensions enable big-pointer@korvel\".")
NOT_LOADED_ADVICE = ["Korvel", "Korvel big pointer is not loaded yet",
                     "GNOME Shell loads the Korvel big pointer extension at the next login: log out and in again, "
                     "then switch it on in Extensions or with \"gnome-extensions enable big-pointer@korvel\"."]
STILL_DOT = {"on": True, "style": "dot", "color": "#ff0000", "size": 4, "fade": False}


def notification_service(shell: Shell) -> bool:
    """The shell's notification service (D-Bus activated at its start) is up, as it is by
    the time a session starts its autostart programs."""
    return wait_until(lambda: shell.bus.name_has_owner("org.freedesktop.Notifications"), 10)


def packaged_receiver(shell: Shell, root: Path) -> Receiver:
    return Receiver("native", ["--no-tray", "--no-bluetooth"], env=shell.receiver_env(),
                    program=str(root / "usr" / "bin" / "korvel"))


def test_the_installed_extension_is_off_with_advice_and_once_enabled_draws_the_running_receivers_dot(
        unpacked):  # noqa: F811
    shell = Shell(system_data=unpacked / "usr" / "share")
    receiver = None
    info = lambda: shell.extension_call("GetExtensionInfo", UUID)  # noqa: E731
    try:
        # Loaded from the package's folder without complaint (metadata fit for this shell), and off.
        found = info()
        assert (found["type"], str(found["path"]), str(found["error"])) == (
            SYSTEM, str(unpacked / EXTENSION), ""), found
        assert found["state"] in (DISABLED, INITIALIZED), found

        assert notification_service(shell), "no notification service on the shell's bus"
        receiver = packaged_receiver(shell, unpacked)
        receiver.wait_for(re.escape(SWITCH_IT_ON), 10)
        assert wait_until(lambda: ADVICE in shell.value(NOTIFICATIONS), 5), shell.value(NOTIFICATIONS)

        with receiver.remote() as remote:
            assert remote.send_events([kr.hello("GNOME test", "iPhone")]) is not None
            remote.send_events([kr.big_pointer(STILL_DOT)])
            receiver.wait_for(r"^big pointer: Dot, size 4$", 10)
            air(remote, 0)
            assert wait_until(lambda: math.dist(shell.value("global.get_pointer()")[:2], CENTRE) <= 1, 5), \
                shell.value("global.get_pointer()")
            x, y = shell.value("global.get_pointer()")[:2]
            area = (x - 20, y - 20, 41, 41)
            red = lambda shot: shot.rgb(20, 20)[0] > 200 and shot.rgb(20, 20)[1] < 60  # noqa: E731
            assert not red(shell.screenshot(*area)) and shell.value(CURSOR_VISIBLE), "drawn while off"

            done = subprocess.run(["gnome-extensions", "enable", UUID], env=shell.env, capture_output=True,
                                  text=True, timeout=30)
            assert done.returncode == 0, done.stderr
            assert wait_until(lambda: info()["state"] == ENABLED, 5), info()
            # The remote is still and the Dot does not fade: only the extension's Resend
            # brings the receiver's state now.
            assert wait_until(lambda: red(shell.screenshot(*area)), 5), "no Dot where the remote points"
            assert not shell.value(CURSOR_VISIBLE)
        # Told once: switching it on brought no second advice.
        assert shell.value(NOTIFICATIONS).count(ADVICE) == 1
        assert receiver.lines().count(SWITCH_IT_ON) == 1
    finally:
        if receiver:
            receiver.stop()
        shell.stop()


def test_installed_while_the_shell_runs_the_advice_is_to_log_in_again(deb, tmp_path):  # noqa: F811
    """GNOME Shell reads its extension folders only at its start: until the next login it
    knows nothing of an extension installed meanwhile, which is not "not installed"."""
    root = tmp_path / "root"
    (root / "usr" / "share").mkdir(parents=True)
    shell = Shell(system_data=root / "usr" / "share")
    receiver = None
    try:
        subprocess.run(["dpkg-deb", "-x", str(deb), str(root)], check=True)
        assert notification_service(shell), "no notification service on the shell's bus"
        receiver = packaged_receiver(shell, root)
        receiver.wait_for(re.escape(NOT_LOADED), 10)
        assert wait_until(lambda: NOT_LOADED_ADVICE in shell.value(NOTIFICATIONS), 5), shell.value(NOTIFICATIONS)
        assert shell.extension_call("GetExtensionInfo", UUID) == {}, "the shell knows the extension after all"
        assert [line for line in receiver.lines() if line.startswith("Big pointer:")] == [NOT_LOADED]
    finally:
        if receiver:
            receiver.stop()
        shell.stop()
