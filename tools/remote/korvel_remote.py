"""A simulated Korvel remote for the Wi-Fi channel.

Builds frames and their events, seals them into datagrams with ChaCha20-Poly1305
(python3-cryptography, so that the receiver's own crypto is checked by an
independent implementation), sends them over UDP and opens the receiver's
sealed replies.

Use from Python (tests import this module):

    from korvel_remote import Remote, click, key_chord
    with Remote(port, key) as remote:
        reply = remote.send_events([click()])
        print(reply)            # Reply(session_id=..., counter=1, acked_event=1, echo=1)

The low-level builders (build_frame, seal_datagram, open_reply, ...) are there
for tests that need malformed or forged traffic.
"""

from __future__ import annotations

import json
import os
import random
import socket
import struct
import time
from dataclasses import dataclass, field
from typing import Iterable, Optional

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305

# Event commands (byte 0 of an event payload).
CLICK = 1
RIGHT_CLICK = 2
REST = 5
HELLO = 6
DRAG = 7
BUTTON = 9
KEY_CHORD = 10
TEXT = 11
MEDIA = 12
PAD_BUTTON = 13
KEY = 14
BIG_POINTER = 15

# Element types of a frame.
TOTALS = 1
AIR = 2
STICKS = 3
EVENT = 4

# A few of the remote's (macOS) key codes and the modifier bits of a chord.
KEY_C = 0x08
KEY_TAB = 0x30
KEY_SPACE = 0x31
KEY_LEFT = 0x7B
KEY_RIGHT = 0x7C
MOD_CONTROL = 1 << 0
MOD_SHIFT = 1 << 1
MOD_OPTION = 1 << 2
MOD_COMMAND = 1 << 3

TO_RECEIVER = 0x00
TO_REMOTE = 0x01
REPLY_SIZE = 31
OVERHEAD = 24


@dataclass(frozen=True)
class Totals:
    """The remote's running counters: pointer in quarter mouse units, scroll in sink units."""

    pointer_x: int = 0
    pointer_y: int = 0
    scroll_vertical: int = 0
    scroll_horizontal: int = 0

    def pack(self) -> bytes:
        return struct.pack("<4i", *(_i32(v) for v in (self.pointer_x, self.pointer_y,
                                                      self.scroll_vertical, self.scroll_horizontal)))


@dataclass(frozen=True)
class Event:
    seq: int
    payload: bytes
    totals: Totals = field(default_factory=Totals)


@dataclass(frozen=True)
class Reply:
    session_id: int
    counter: int
    acked_event: int
    echo: int


def _i32(v: int) -> int:
    return (v + 2**31) % 2**32 - 2**31


# --- event payloads -------------------------------------------------------------


def argument_event(command: int, a: int = 0, b: int = 0, time_ms: Optional[int] = None) -> bytes:
    payload = struct.pack("<BHH", command, a & 0xFFFF, b & 0xFFFF)
    if time_ms is not None:
        payload += struct.pack("<H", time_ms & 0xFFFF)
    return payload


def hello(name: Optional[str] = "Simulator", model: Optional[str] = "iPhone") -> bytes:
    body = {}
    if name is not None:
        body["name"] = name
    if model is not None:
        body["model"] = model
    return bytes([HELLO]) + json.dumps(body).encode()


def text(value: str) -> bytes:
    return bytes([TEXT]) + value.encode()


def big_pointer(settings: dict) -> bytes:
    return bytes([BIG_POINTER]) + json.dumps(settings).encode()


def click(right: bool = False, time_ms: Optional[int] = None) -> bytes:
    return argument_event(RIGHT_CLICK if right else CLICK, time_ms=time_ms)


def drag(down: bool, time_ms: Optional[int] = None) -> bytes:
    return argument_event(DRAG, 1 if down else 0, time_ms=time_ms)


def key(code: int, down: bool) -> bytes:
    return argument_event(KEY, code, 1 if down else 0)


def key_chord(code: int, mods: int) -> bytes:
    return argument_event(KEY_CHORD, code, mods)


def media(code: int) -> bytes:
    return argument_event(MEDIA, code)


def pad_button(button: int, down: bool) -> bytes:
    return argument_event(PAD_BUTTON, button, 1 if down else 0)


def rest(resting: bool) -> bytes:
    return argument_event(REST, 1 if resting else 0)


# --- frames and datagrams --------------------------------------------------------


def element(kind: int, value: bytes) -> bytes:
    if len(value) > 255:
        raise ValueError("an element holds at most 255 bytes")
    return bytes([kind, len(value)]) + value


def build_frame(session_id: int, seq: int, *, wants_reply: bool = False, totals: Optional[Totals] = None,
                air: Optional[tuple[int, int, int]] = None, sticks: Optional[tuple[int, int, int, int]] = None,
                events: Iterable[Event] = ()) -> bytes:
    """One frame: header, then Totals, Air, Sticks and the events, each if given."""
    out = struct.pack("<BIH", 0x81 if wants_reply else 0x80, session_id & 0xFFFFFFFF, seq & 0xFFFF)
    if totals is not None:
        out += element(TOTALS, totals.pack())
    if air is not None:
        yaw, pitch, time_ms = air
        out += element(AIR, struct.pack("<hhH", yaw, pitch, time_ms & 0xFFFF))
    if sticks is not None:
        out += element(STICKS, struct.pack("<4h", *sticks))
    for e in events:
        out += element(EVENT, struct.pack("<H", e.seq & 0xFFFF) + e.totals.pack() + e.payload)
    return out


def nonce(header: bytes, direction: int) -> bytes:
    return header[0:4] + bytes([direction, 0, 0, 0]) + header[4:8]


def seal_datagram(key: bytes, session_id: int, counter: int, plaintext: bytes, direction: int = TO_RECEIVER) -> bytes:
    """header (session id, counter) + ciphertext + tag; the header is the associated data."""
    header = struct.pack("<II", session_id & 0xFFFFFFFF, counter & 0xFFFFFFFF)
    return header + ChaCha20Poly1305(key).encrypt(nonce(header, direction), plaintext, header)


def open_datagram(key: bytes, datagram: bytes, direction: int) -> Optional[bytes]:
    if len(datagram) < OVERHEAD:
        return None
    header = datagram[:8]
    try:
        return ChaCha20Poly1305(key).decrypt(nonce(header, direction), datagram[8:], header)
    except InvalidTag:
        return None


def seal_reply(key: bytes, session_id: int, counter: int, acked_event: int, echo: int) -> bytes:
    """A reply as the receiver seals it (for tests that echo one back)."""
    return seal_datagram(key, session_id, counter, struct.pack("<BHI", 0x81, acked_event, echo), TO_REMOTE)


def open_reply(key: bytes, datagram: bytes) -> Optional[Reply]:
    """A receiver's reply, or None when it is not exactly a valid 31-byte sealed reply."""
    if len(datagram) != REPLY_SIZE:
        return None
    plain = open_datagram(key, datagram, TO_REMOTE)
    if plain is None or len(plain) != 7 or plain[0] != 0x81:
        return None
    session_id, counter = struct.unpack("<II", datagram[:8])
    _, acked, echo = struct.unpack("<BHI", plain)
    return Reply(session_id, counter, acked, echo)


def new_key() -> bytes:
    return os.urandom(32)


# --- the remote ---------------------------------------------------------------


class Remote:
    """One simulated remote: a session id, its sequence numbers, counters and totals.

    Every frame carries the current totals, like the real remote. Events get
    their own sequence numbers; send_events() repeats them in new frames until
    a reply acknowledges them.
    """

    def __init__(self, port: int, key: bytes, host: str = "127.0.0.1", session_id: Optional[int] = None,
                 reply_timeout: float = 0.25):
        self.address = (host, port)
        self.key = key
        self.session_id = session_id if session_id is not None else random.randint(1, 0xFFFFFFFF)
        self.reply_timeout = reply_timeout
        self.frame_seq = 0
        self.event_seq = 0
        self.counter = 0
        self.totals = Totals()
        self.clock_start = time.monotonic()
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("", 0))

    def __enter__(self) -> "Remote":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def close(self) -> None:
        self.sock.close()

    # The remote's millisecond clock, modulo 65536 on the wire.
    def now_ms(self) -> int:
        return int((time.monotonic() - self.clock_start) * 1000)

    def move(self, dx: int, dy: int) -> None:
        """Pointer motion in mouse units (sent as quarters)."""
        t = self.totals
        self.totals = Totals(t.pointer_x + dx * 4, t.pointer_y + dy * 4, t.scroll_vertical, t.scroll_horizontal)

    def scroll(self, vertical: int, horizontal: int = 0) -> None:
        t = self.totals
        self.totals = Totals(t.pointer_x, t.pointer_y, t.scroll_vertical + vertical, t.scroll_horizontal + horizontal)

    def send_raw(self, datagram: bytes) -> None:
        self.sock.sendto(datagram, self.address)

    def send_frame(self, *, events: Iterable[Event] = (), air: Optional[tuple[int, int, int]] = None,
                   sticks: Optional[tuple[int, int, int, int]] = None, wants_reply: bool = False) -> int:
        """Seals and sends one frame with the current totals; returns its datagram counter."""
        self.frame_seq = (self.frame_seq + 1) & 0xFFFF
        self.counter += 1
        frame = build_frame(self.session_id, self.frame_seq, wants_reply=wants_reply, totals=self.totals,
                            air=air, sticks=sticks, events=events)
        self.send_raw(seal_datagram(self.key, self.session_id, self.counter, frame))
        return self.counter

    def receive_reply(self, timeout: Optional[float] = None) -> Optional[Reply]:
        """The next valid reply, or None after the timeout."""
        deadline = time.monotonic() + (self.reply_timeout if timeout is None else timeout)
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self.sock.settimeout(left)
            try:
                data, _ = self.sock.recvfrom(4096)
            except (socket.timeout, ConnectionResetError):
                continue
            reply = open_reply(self.key, data)
            if reply is not None:
                return reply

    def make_events(self, payloads: Iterable[bytes]) -> list[Event]:
        events = []
        for payload in payloads:
            self.event_seq = (self.event_seq + 1) & 0xFFFF
            events.append(Event(self.event_seq, payload, self.totals))
        return events

    def send_events(self, payloads: Iterable[bytes], tries: int = 5, on_reply=None, **frame) -> Optional[Reply]:
        """Sends new events and repeats them until a reply acknowledges the last one."""
        events = self.make_events(payloads)
        last = events[-1].seq if events else None
        for _ in range(tries):
            counter = self.send_frame(events=events, wants_reply=True, **frame)
            deadline = time.monotonic() + self.reply_timeout
            while (left := deadline - time.monotonic()) > 0:
                reply = self.receive_reply(left)
                if reply is None:
                    break
                if on_reply:
                    on_reply(reply)
                if reply.echo == counter and (last is None or reply.acked_event == last):
                    return reply
        return None
