"""Named scenes that a simulated remote plays at a receiver (used by korvel-remote and the demo)."""

from __future__ import annotations

import json
import math
import sys
import time

import korvel_remote as kr

FRAME_INTERVAL = 1 / 60  # the remote sends about 60 frames a second while it moves
REPLY_PREFIX = ""  # put before each printed reply (the demo sets it)


def say(text: str) -> None:
    # One write per line, so that lines from other threads (the demo's receiver output) don't split it.
    sys.stdout.write(f"{REPLY_PREFIX}{text}\n")
    sys.stdout.flush()


def _show(reply: kr.Reply) -> None:
    say(f"reply: session {reply.session_id:08x} counter {reply.counter} "
        f"acked_event {reply.acked_event} echo {reply.echo}")


def events(remote: kr.Remote, *payloads: bytes) -> None:
    """Sends events and prints every reply; says so when none came back."""
    if remote.send_events(payloads, on_reply=_show) is None:
        say("no reply")


def glide(remote: kr.Remote, dx: int, dy: int, steps: int = 20) -> None:
    """Trackpad motion spread over frames."""
    for i in range(steps):
        remote.move(dx * (i + 1) // steps - dx * i // steps, dy * (i + 1) // steps - dy * i // steps)
        remote.send_frame()
        time.sleep(FRAME_INTERVAL)


def air_sweep(remote: kr.Remote, yaw_from: int = 2000, yaw_to: int = -2000, pitch: int = 0,
              seconds: float = 1.0) -> None:
    """Points across the screen: yaw in hundredths of a degree, positive to the left."""
    steps = max(2, int(seconds / FRAME_INTERVAL))
    for i in range(steps):
        yaw = round(yaw_from + (yaw_to - yaw_from) * i / (steps - 1))
        wobble = round(150 * math.sin(i / 6))
        remote.send_frame(air=(yaw, pitch + wobble, remote.now_ms()))
        time.sleep(FRAME_INTERVAL)


def hello(remote: kr.Remote, name: str = "Simulator", model: str = "iPhone") -> None:
    events(remote, kr.hello(name, model))


def scene_hello(remote, args):
    hello(remote, *(args[:2]))


def scene_click(remote, args):
    hello(remote)
    glide(remote, 40, 20)
    events(remote, kr.click())
    events(remote, kr.click(right=True))


def scene_drag(remote, args):
    hello(remote)
    events(remote, kr.drag(True))
    glide(remote, 120, 60)
    events(remote, kr.drag(False))


def scene_type(remote, args):
    hello(remote)
    events(remote, kr.text(" ".join(args) if args else "Hello from Korvel"))


def scene_chord(remote, args):
    hello(remote)
    events(remote, kr.key_chord(kr.KEY_C, kr.MOD_COMMAND))               # copy
    events(remote, kr.key_chord(kr.KEY_TAB, kr.MOD_CONTROL))             # switch windows
    events(remote, kr.key_chord(kr.KEY_TAB, kr.MOD_CONTROL | kr.MOD_SHIFT))


def scene_scroll(remote, args):
    hello(remote)
    for _ in range(10):
        remote.scroll(12)
        remote.send_frame()
        time.sleep(FRAME_INTERVAL)
    remote.send_frame(wants_reply=True)
    time.sleep(0.3)


def scene_air_sweep(remote, args):
    hello(remote)
    air_sweep(remote)
    air_sweep(remote, -2000, 2000)
    events(remote, kr.click(time_ms=remote.now_ms()))


POINTER_SETTINGS = {"on": True, "style": "dot", "color": "#ff0000", "size": 4}


def scene_pointer(remote, args):
    hello(remote)
    what = args[0] if args else "on"
    if what == "on":
        events(remote, kr.big_pointer(POINTER_SETTINGS))
    elif what == "off":
        events(remote, kr.big_pointer({"on": False}))
    elif what == "find":
        events(remote, kr.big_pointer({"find": True}))
    else:
        try:
            events(remote, kr.big_pointer(json.loads(what)))
        except json.JSONDecodeError:
            raise SystemExit("pointer takes on, off, find or a JSON object")
    time.sleep(0.5)


def scene_pad(remote, args):
    hello(remote)
    events(remote, kr.pad_button(0, True), kr.pad_button(0, False))
    for i in range(30):
        x = round(32767 * math.sin(i / 5))
        remote.send_frame(sticks=(x, 0, 0, -x))
        time.sleep(FRAME_INTERVAL)
    events(remote, kr.pad_button(7, True), kr.pad_button(7, False))
    time.sleep(0.2)


def scene_presentation(remote, args):
    hello(remote, "Presenter", "Apple Watch")
    events(remote, kr.big_pointer({"on": True, "style": "spot", "size": 3}))
    for slide in range(2):
        air_sweep(remote, 1500, -1500, pitch=300)
        events(remote, kr.click(time_ms=remote.now_ms()))
        events(remote, kr.key(kr.KEY_RIGHT, True), kr.key(kr.KEY_RIGHT, False))
    events(remote, kr.big_pointer({"find": True}))
    events(remote, kr.key(kr.KEY_LEFT, True), kr.key(kr.KEY_LEFT, False))
    events(remote, kr.rest(True))
    time.sleep(0.3)


SCENES = {
    "hello": scene_hello,
    "click": scene_click,
    "drag": scene_drag,
    "type": scene_type,
    "chord": scene_chord,
    "scroll": scene_scroll,
    "air-sweep": scene_air_sweep,
    "pointer": scene_pointer,
    "pad": scene_pad,
    "presentation": scene_presentation,
}
