"""What a remote's user does, frame by frame, for the desktop input tests: pointing,
trackpad motion, and a pause for the receiver to act."""

from __future__ import annotations

import time

import korvel_remote as kr

FRAME_INTERVAL = 1 / 60


def air(remote: kr.Remote, yaw: int, seconds: float = 0.6, pitch: int = 0) -> None:
    """Points at yaw and pitch, coming from a little to the side: after a pause the
    first sample only sets where the pointer is taken to be, without moving it."""
    for i in range(int(seconds / FRAME_INTERVAL)):
        approach = max(0, 600 - 60 * i)
        remote.send_frame(air=(yaw + approach if yaw <= 0 else yaw - approach, pitch, remote.now_ms()))
        time.sleep(FRAME_INTERVAL)


def glide(remote: kr.Remote, dx: int, dy: int, steps: int) -> None:
    """Trackpad motion in small steps, below the system's acceleration threshold."""
    for i in range(steps):
        remote.move(dx * (i + 1) // steps - dx * i // steps, dy * (i + 1) // steps - dy * i // steps)
        remote.send_frame()
        time.sleep(FRAME_INTERVAL)
    remote.send_frame(wants_reply=True)


def click_right_click_drag(remote: kr.Remote) -> None:
    """A click and a right click where the remote points (the centre), then a drag that
    follows air pointing 800 to the right while the remote keeps pointing."""
    assert remote.send_events([kr.click()])
    assert remote.send_events([kr.click(right=True)])
    air(remote, 0)
    assert remote.send_events([kr.drag(True)], air=(0, 0, remote.now_ms()))
    air(remote, -800)
    assert remote.send_events([kr.drag(False)], air=(-800, 0, remote.now_ms()))


def settle(seconds: float = 0.4) -> None:
    time.sleep(seconds)
