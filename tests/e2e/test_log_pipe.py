"""Native receiver whose standard output reader goes away: its log lines are dropped
and it keeps answering (a write to a closed pipe must not end the process)."""

import os
import signal
import subprocess

import pytest

import korvel_remote as kr
from conftest import NATIVE, RUNTIME_DIR, WIFI_LINE, available


def test_a_closed_log_pipe_does_not_stop_the_receiver():
    reason = available("native")
    if reason:
        pytest.skip(reason)
    key = kr.new_key()
    proc = subprocess.Popen([NATIVE, "--print", "--no-tray", "--no-bluetooth", "--port", "0", "--key", key.hex()],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            env={**os.environ, "XDG_RUNTIME_DIR": RUNTIME_DIR}, start_new_session=True)
    try:
        port = None
        for raw in proc.stdout:
            match = WIFI_LINE.match(raw.decode("utf-8", "replace").rstrip("\n"))
            if match:
                port = int(match.group(1))
                break
        assert port is not None, "the receiver ended before it named its port"
        proc.stdout.close()  # the reader goes: every later log line meets a closed pipe

        with kr.Remote(port, key) as remote:
            # Each of these logs lines (new session, steering, the printed actions).
            assert remote.send_events([kr.hello("Desk", "iPhone")]) is not None
            for _ in range(3):
                assert remote.send_events([kr.click()]) is not None
        assert proc.poll() is None
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
        proc.wait(10)
