"""The Windows receiver at 200 % scale (192 DPI) under Wine.

A throwaway copy of the Wine prefix gets LogPixels = 192. There the icon that the
tray hands to the shell is 32 x 32 (its drawing is checked by the tray's own
test program, run in that prefix), and absolute pointer moves still land on the
right physical pixels.
"""

from __future__ import annotations

import os
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

import korvel_remote as kr
from conftest import EXE, available, copied_wine_prefix, start_receiver, start_wine_server
from gestures import air, settle
from test_desktop_wine import mouse_location
from test_tray_wine import wine

TRAY_TESTS = Path(EXE).parent / "tests" / "korvel_tray_tests.exe"
DPI = 192


@pytest.fixture(scope="module")
def scaled_prefix(tmp_path_factory):
    reason = available("wine")
    if reason:
        pytest.skip(reason)
    if not os.environ.get("DISPLAY") or shutil.which("xdotool") is None:
        pytest.skip("needs an X display and xdotool")
    with copied_wine_prefix(tmp_path_factory.mktemp("dpi")) as prefix:
        for key in (r"HKCU\Control Panel\Desktop", r"HKCC\Software\Fonts"):
            wine("reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(DPI), "/f", check=True)
        # The scale is read when the prefix's server starts.
        subprocess.run(["wineserver", "-k"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        start_wine_server()
        yield prefix


def test_tray_icon_is_32_pixels_at_192_dpi(scaled_prefix):
    if not TRAY_TESTS.exists():
        pytest.skip(f"no {TRAY_TESTS}")
    env = dict(os.environ, KORVEL_TEST_DPI=str(DPI))
    # Through a file, not a pipe: Wine's helper processes would hold a pipe open.
    with tempfile.TemporaryFile() as out:
        done = subprocess.run(["wine", str(TRAY_TESTS), "--gtest_filter=MarkIcon.DrawnAtTheTaskbarsSmallIconSize"],
                              env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, timeout=120)
        out.seek(0)
        text = out.read().decode("utf-8", "replace")
    assert done.returncode == 0, text[-2000:]
    assert "[  PASSED  ] 1 test" in text


def test_absolute_moves_land_on_physical_pixels_at_192_dpi(scaled_prefix):
    r = start_receiver("wine", ["--no-tray", "--no-bluetooth"])
    try:
        with r.remote() as remote:
            assert remote.send_events([kr.hello("DPI test", "iPhone")])
            air(remote, 0)
            settle()
            x, y = mouse_location()
            assert abs(x - 960) <= 1 and y == 540
            air(remote, -2500)
            settle()
            assert mouse_location() == (1919, 540)
    finally:
        r.stop()
