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


def centre_then_right_edge(remote: kr.Remote, position) -> tuple:
    """Points at the middle, then far to the right: where `position()` found the pointer
    each time."""
    air(remote, 0)
    settle()
    centre = position()
    air(remote, -2500)
    settle()
    return centre, position()


def trackpad_move(remote: kr.Remote, position) -> tuple:
    """Trackpad motion of (+120, -60) from the centre: how far the pointer went, as
    `position()` reads it. The motion is spread over ticks in fractions, and what is left
    below one unit waits for the next move, so the pointer may stop one short."""
    air(remote, 0)
    settle()  # air pointing pauses once its samples stop
    start = position()
    glide(remote, 120, -60, steps=60)
    settle()
    end = position()
    return end[0] - start[0], end[1] - start[1]


def settle(seconds: float = 0.4) -> None:
    time.sleep(seconds)
