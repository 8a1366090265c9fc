"""The Bluetooth channel under Wine: Wine has no GATT server, so the start fails with the
code of the missing class, and the receiver goes on with Wi-Fi alone."""

import pytest

import korvel_remote as kr
from conftest import available


def test_missing_gatt_server_is_reported_and_wifi_still_drives_the_engine(start):
    why = available("wine")
    if why:
        pytest.skip(why)
    r = start("wine", ["--print", "--no-tray"])
    r.wait_lines([
        r"^Wi-Fi: UDP port [1-9]\d* on .+$",
        r"^Bluetooth is not available: \(0x80040154\) \(is Bluetooth on, and can this adapter act as a "
        r"peripheral\?\)$",
        r"^Nothing can pair until it is\. Still listening on Wi-Fi\.$",
    ], timeout=30)
    assert not any(line.startswith("Advertising over Bluetooth") for line in r.lines())

    with r.remote() as remote:
        r.mark()
        assert remote.send_events([kr.hello("Desk", "Watch")]) is not None
        r.wait_for(rf"^session {remote.session_id:08x}: Desk \(Watch\) connected and steers$")
        remote.send_events([kr.click()])
        r.wait_lines(["^button left down$", "^button left up$"])
