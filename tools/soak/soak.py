"""Soak and attack on loopback: one valid remote among a flood of forged datagrams,
then a wave of distinct session ids against the retired table's bound.

Used by tools/soak/run (the full run by hand) and tests/e2e/test_soak.py (a short one).
Loopback only; every phase is bounded in count and time and ends by itself.
"""

from __future__ import annotations

import math
import multiprocessing
import os
import random
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Optional

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools" / "remote"))

import korvel_remote as kr  # noqa: E402

HOST = "127.0.0.1"
PAGE = os.sysconf("SC_PAGE_SIZE")
NEW_SESSION = re.compile(r"^session ([0-9a-f]{8}): new, over WiFi$")
GONE_SESSION = re.compile(r"^session ([0-9a-f]{8}): gone \(silent\)$")


def rss_kib(pid: int) -> int:
    """Resident memory of a process from /proc, in KiB."""
    with open(f"/proc/{pid}/statm") as f:
        return int(f.read().split()[1]) * PAGE // 1024


def cpu_ticks(pid: int) -> int:
    """utime + stime of a process from /proc/<pid>/stat, in clock ticks."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


class LineCounter:
    """Counts what the receiver logs, fed one line at a time from any thread."""

    def __init__(self):
        self.lock = threading.Lock()
        self.left_down = 0
        self.left_down_at: list[float] = []  # when each line arrived (monotonic)
        self.new_sessions: list[int] = []
        self.gone: set[int] = set()

    def feed(self, line: str) -> None:
        with self.lock:
            if line == "button left down":
                self.left_down += 1
                self.left_down_at.append(time.monotonic())
            elif m := NEW_SESSION.match(line):
                self.new_sessions.append(int(m.group(1), 16))
            elif m := GONE_SESSION.match(line):
                self.gone.add(int(m.group(1), 16))


# --- forged datagrams ---------------------------------------------------------


def forged_pool(key: bytes, victim: int, replays: list[bytes], count: int = 4000,
                flood: bool = False) -> list[tuple[str, bytes]]:
    """Every kind of datagram that must be dropped: bad tags, replays, truncated,
    oversized, sealed for the wrong direction. Ids other than the victim's are
    fresh, so that a wrongly accepted one would show as a new session. With
    `flood`, the mix that costs the receiver most: forgeries of 60 and of 2,048
    bytes (the largest datagram), datagrams sealed for the wrong direction, replays."""
    rng = random.Random(1)
    pool: list[tuple[str, bytes]] = []

    def fresh_id() -> int:
        return rng.randint(0x10000000, 0x7FFFFFFF)

    def frame(sid: int, events: bool = True) -> bytes:
        ev = [kr.Event(rng.randint(1, 60000), kr.click())] if events else []
        return kr.build_frame(sid, rng.randint(0, 0xFFFF), wants_reply=True, totals=kr.Totals(), events=ev)

    if flood:
        for i in range(count):
            kind = ("forged_60", "forged_2048", "wrong_direction", "replay")[i % 4]
            if kind == "replay":
                pool.append((kind, replays[i % len(replays)]))
            elif kind == "wrong_direction":
                sid = victim if i % 8 == 2 else fresh_id()
                pool.append((kind, kr.seal_datagram(key, sid, rng.randint(1 << 30, 1 << 31), frame(sid),
                                                    kr.TO_REMOTE)))
            else:
                size = 60 if kind == "forged_60" else 2048
                sid = victim if i % 8 < 4 else fresh_id()
                header = sid.to_bytes(4, "little") + rng.randint(1 << 30, 1 << 31).to_bytes(4, "little")
                pool.append((kind, header + rng.randbytes(size - 8)))
        return pool
    kinds = ["bad_tag", "replay", "truncated", "oversized", "wrong_direction", "garbage"]
    for i in range(count):
        kind = kinds[i % len(kinds)]
        if kind == "bad_tag":
            sid = victim if i % 2 else fresh_id()
            d = bytearray(kr.seal_datagram(key, sid, rng.randint(1 << 30, 1 << 31), frame(sid)))
            d[rng.randrange(len(d))] ^= 1 << rng.randrange(8)
            pool.append((kind, bytes(d)))
        elif kind == "replay":
            pool.append((kind, replays[i % len(replays)]))
        elif kind == "truncated":
            sid = fresh_id()
            d = kr.seal_datagram(key, sid, 1, frame(sid))
            pool.append((kind, d[:rng.randrange(0, len(d))]))
        elif kind == "oversized":
            # Sealed correctly under the key, but larger than any datagram may be.
            sid = fresh_id()
            plain = frame(sid) + bytes([9, 255]) + bytes(255)
            while len(plain) + kr.OVERHEAD <= 2048:
                plain += bytes([9, 255]) + bytes(255)
            pool.append((kind, kr.seal_datagram(key, sid, 1, plain)))
        elif kind == "wrong_direction":
            sid = fresh_id()
            pool.append((kind, kr.seal_datagram(key, sid, 1, frame(sid), kr.TO_REMOTE)))
        else:
            pool.append((kind, bytes(rng.randrange(256) for _ in range(rng.randrange(1, 200)))))
    return pool


def _send_burst(sock: socket.socket, datagrams: list[bytes], first: int, count: int, port: int) -> None:
    """Sends `count` datagrams of the pool from number `first` on, round and round. A full
    send buffer or a refused send drops the datagram: the flood goes on."""
    send, to, n = sock.sendto, (HOST, port), len(datagrams)
    for i in range(first, first + count):
        try:
            send(datagrams[i % n], to)
        except (BlockingIOError, OSError):
            pass


def _count_answers(sock: socket.socket) -> int:
    """Reads every datagram waiting on the non-blocking socket; how many there were."""
    count = 0
    try:
        while True:
            sock.recvfrom(4096)
            count += 1
    except (BlockingIOError, OSError):
        return count


def _flood(port: int, datagrams: list[bytes], rate: int, seconds: float, result) -> None:
    """Sends the pool round and round at `rate` a second (0: as fast as this process
    can) for `seconds`; counts any answer."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setblocking(False)
    sent = answers = 0
    start = time.monotonic()
    if rate == 0:
        while time.monotonic() - start < seconds:
            _send_burst(sock, datagrams, sent, 1000, port)
            sent += 1000
            answers += _count_answers(sock)
    batch = max(1, rate // 200)  # 5 ms worth at a time
    while rate > 0 and (elapsed := time.monotonic() - start) < seconds:
        due = int(elapsed * rate)
        while sent < due:
            count = min(batch, due - sent)
            _send_burst(sock, datagrams, sent, count, port)
            sent += count
        answers += _count_answers(sock)
        time.sleep(0.002)
    time.sleep(0.3)
    answers += _count_answers(sock)
    result.put((sent, answers))


# --- the valid remote ---------------------------------------------------------


@dataclass
class RemoteReport:
    frames: int = 0
    clicks: int = 0
    clicks_acked: int = 0
    click_sent: list = field(default_factory=list)  # when each click was first sent (monotonic)
    replies: int = 0
    ack_ms: list = field(default_factory=list)  # per click: first send to the reply that acks it


def stream(remote: kr.Remote, seconds: float, fps: int = 90, click_every: float = 1.0) -> RemoteReport:
    """Air pointing at `fps` frames a second, a click every `click_every` seconds.
    Like the real remote, an event rides in every frame until a reply acks it."""
    report = RemoteReport()
    remote.sock.setblocking(False)
    pending: list[kr.Event] = []
    sent_at: dict[int, float] = {}
    start = time.monotonic()
    next_click = start + click_every / 2
    period = 1.0 / fps
    n = 0
    while (now := time.monotonic()) - start < seconds:
        if now >= next_click:
            pending += remote.make_events([kr.click(time_ms=remote.now_ms())])
            sent_at[pending[-1].seq] = time.monotonic()
            report.click_sent.append(sent_at[pending[-1].seq])
            report.clicks += 1
            next_click += click_every
        t = now - start
        air = (int(1500 * math.sin(t)), int(800 * math.cos(t * 0.7)), remote.now_ms())
        remote.send_frame(events=pending, air=air, wants_reply=bool(pending))
        report.frames += 1
        try:
            while True:
                data, _ = remote.sock.recvfrom(4096)
                reply = kr.open_reply(remote.key, data)
                if reply is None:
                    continue
                pending = _acked(report, reply, pending, sent_at)
        except (BlockingIOError, OSError):
            pass
        n += 1
        wake = start + n * period
        delay = wake - time.monotonic()
        if delay > 0:
            time.sleep(delay)
    # The last clicks: repeat until acked (bounded).
    deadline = time.monotonic() + 2.0
    remote.sock.setblocking(True)
    while pending and time.monotonic() < deadline:
        remote.send_frame(events=pending, wants_reply=True)
        reply = remote.receive_reply(0.1)
        if reply is not None:
            pending = _acked(report, reply, pending, sent_at)
    return report


def _acked(report: RemoteReport, reply: kr.Reply, pending: list, sent_at: dict) -> list:
    """Counts the events a reply acknowledges; the ones still pending."""
    report.replies += 1
    acked = [e for e in pending if ((reply.acked_event - e.seq) & 0xFFFF) < 0x8000]
    now = time.monotonic()
    for e in acked:
        report.ack_ms.append((now - sent_at.pop(e.seq)) * 1000)
    report.clicks_acked += len(acked)
    return [e for e in pending if e not in acked]


# --- the phases ---------------------------------------------------------------


@dataclass
class AttackReport:
    seconds: float
    rate: int
    forged_sent: int = 0
    forged_answers: int = 0
    remote: RemoteReport = field(default_factory=RemoteReport)
    left_down: int = 0
    foreign_sessions: list = field(default_factory=list)
    stream_seconds: float = 0
    rss_before_kib: int = 0
    rss_start_kib: int = 0
    rss_end_kib: int = 0
    rss_samples: list = field(default_factory=list)
    action_ms: list = field(default_factory=list)  # per click: first send to its printed "button left down"

    def failures(self, rss_slack_kib: int, ack_median_limit_ms: float = 40,
                 action_p99_limit_ms: Optional[float] = None) -> list[str]:
        out = []
        if action_p99_limit_ms is not None and _p99(self.action_ms) > action_p99_limit_ms:
            out.append(f"click to action took {_p99(self.action_ms):.1f} ms (p99); the limit is {action_p99_limit_ms} ms")
        if _median(self.remote.ack_ms) > ack_median_limit_ms:
            out.append(f"clicks were acknowledged after {_median(self.remote.ack_ms):.1f} ms (median); "
                       f"the limit is {ack_median_limit_ms} ms")
        if self.left_down != self.remote.clicks:
            out.append(f"{self.remote.clicks} clicks sent, {self.left_down} 'button left down' lines")
        if self.remote.clicks_acked != self.remote.clicks:
            out.append(f"{self.remote.clicks - self.remote.clicks_acked} clicks never acknowledged")
        if self.foreign_sessions:
            out.append(f"forged datagrams made sessions: {[f'{s:08x}' for s in self.foreign_sessions[:5]]}")
        if self.forged_answers:
            out.append(f"{self.forged_answers} replies to forged datagrams")
        if self.rss_end_kib - self.rss_start_kib > rss_slack_kib:
            out.append(f"resident memory grew from {self.rss_start_kib} to {self.rss_end_kib} KiB")
        return out

    def text(self) -> str:
        r = self.remote
        return (f"attack: {self.seconds:.0f} s, forged {self.forged_sent} sent "
                f"({self.forged_sent / self.seconds:.0f}/s), answers to forged: {self.forged_answers}; "
                f"remote: {r.frames} frames in {self.stream_seconds:.0f} s ({r.frames / self.stream_seconds:.1f}/s), "
                f"{r.clicks} clicks, {r.clicks_acked} acked (send to ack: median {_median(r.ack_ms):.1f} ms, "
                f"max {max(r.ack_ms, default=0):.1f} ms), {self.left_down} 'button left down' lines "
                f"(click to action: median {_median(self.action_ms):.1f} ms, p99 {_p99(self.action_ms):.1f} ms, "
                f"max {max(self.action_ms, default=0):.1f} ms); "
                f"sessions made by forged datagrams: {len(self.foreign_sessions)}; "
                f"RSS {self.rss_before_kib} KiB before the flood, {self.rss_start_kib} KiB 1 s into it, "
                f"{self.rss_end_kib} KiB at the end "
                f"(samples: {', '.join(str(s) for s in self.rss_samples)})")


def _median(values: list) -> float:
    ordered = sorted(values)
    return ordered[len(ordered) // 2] if ordered else 0.0


def _p99(values: list) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, math.ceil(0.99 * len(ordered)) - 1)] if ordered else 0.0


def attack(port: int, key: bytes, pid: int, lines: LineCounter, seconds: float, rate: int,
           fps: int = 90, click_every: float = 1.0, flood: bool = False) -> AttackReport:
    """A valid remote (air pointing at `fps` frames a second, so an unacknowledged
    event is repeated every 1/fps s; a click every `click_every` s) among forged
    datagrams at `rate` a second (0: as fast as one process can send); `flood`
    picks the flood mix of forged_pool."""
    report = AttackReport(seconds=seconds, rate=rate)
    with kr.Remote(port, key) as remote:
        # Warm-up: a second of valid, acknowledged traffic; its datagrams become the replays.
        warm = []
        remote.send_events([kr.hello("Soak", "loopback")])
        for _ in range(30):
            frame_counter = remote.counter + 1
            frame = kr.build_frame(remote.session_id, (remote.frame_seq + 1) & 0xFFFF, wants_reply=True,
                                   totals=remote.totals)
            remote.frame_seq = (remote.frame_seq + 1) & 0xFFFF
            remote.counter = frame_counter
            d = kr.seal_datagram(key, remote.session_id, frame_counter, frame)
            remote.send_raw(d)
            if remote.receive_reply(1.0) is not None:
                warm.append(d)
        if not warm:
            raise RuntimeError("the receiver answered none of the warm-up datagrams")
        with lines.lock:
            lines.left_down = 0
            lines.left_down_at = []
            known = set(lines.new_sessions)
        pool = [d for _, d in forged_pool(key, remote.session_id, warm, flood=flood)]

        result = multiprocessing.get_context("fork").Queue()
        flooder = multiprocessing.get_context("fork").Process(target=_flood, args=(port, pool, rate, seconds, result))
        flooder.start()
        report.rss_before_kib = rss_kib(pid)
        time.sleep(1.0)  # buffers and arenas settle under the load first
        report.rss_start_kib = rss_kib(pid)
        sampler_stop = threading.Event()

        def sample():
            while not sampler_stop.wait(max(1.0, seconds / 12)):
                report.rss_samples.append(rss_kib(pid))

        sampler = threading.Thread(target=sample, daemon=True)
        sampler.start()
        report.stream_seconds = seconds - 1.0
        report.remote = stream(remote, report.stream_seconds, fps, click_every)
        sampler_stop.set()
        report.forged_sent, report.forged_answers = result.get(timeout=seconds + 30)
        flooder.join(10)
        report.rss_end_kib = rss_kib(pid)
        time.sleep(0.5)  # the last print lines
        with lines.lock:
            report.left_down = lines.left_down
            report.action_ms = [(done - sent) * 1000 for sent, done in zip(report.remote.click_sent,
                                                                           lines.left_down_at)]
            report.foreign_sessions = [s for s in lines.new_sessions if s not in known and s != remote.session_id]
    return report


@dataclass
class IdsReport:
    ids: int
    gone: int = 0
    rss_after_first_half_kib: int = 0
    rss_end_kib: int = 0
    evicted_accepted: Optional[bool] = None   # the oldest id, past the bound: starts afresh
    kept_rejected: Optional[bool] = None      # the oldest id still within the bound: replay refused

    def failures(self, rss_slack_kib: int) -> list[str]:
        out = []
        if self.gone != self.ids:
            out.append(f"{self.ids} sessions made, {self.gone} ended as silent")
        if self.rss_end_kib - self.rss_after_first_half_kib > rss_slack_kib:
            out.append(f"resident memory grew from {self.rss_after_first_half_kib} to {self.rss_end_kib} KiB "
                       "across the second half of the ids")
        if not self.evicted_accepted:
            out.append("an id pushed out of the retired table was still refused")
        if not self.kept_rejected:
            out.append("a replay of an id within the retired table's bound was accepted")
        return out

    def text(self) -> str:
        return (f"ids: {self.ids} distinct sessions, {self.gone} ended as silent; RSS {self.rss_after_first_half_kib} KiB "
                f"after the first half, {self.rss_end_kib} KiB at the end; id past the bound starts afresh: "
                f"{self.evicted_accepted}; replay within the bound refused: {self.kept_rejected}")


def distinct_ids(port: int, key: bytes, pid: int, lines: LineCounter, count: int, retired_limit: int = 4096,
                 per_second: int = 4000, halves: int = 2) -> IdsReport:
    """`count` sessions, one datagram each, in two halves; every half is left to end as
    silent (10 s), so the retired table fills to its bound and then keeps it. With
    halves=1 all go in one wave (shorter; no memory comparison)."""
    report = IdsReport(ids=count)
    base = 0x40000000 + random.randrange(1 << 24)
    ids = [base + i for i in range(count)]
    sealed = {sid: kr.seal_datagram(key, sid, 7, kr.build_frame(sid, 1, wants_reply=True)) for sid in ids}
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.settimeout(0.2)

    def send_half(part: list[int]) -> None:
        start = time.monotonic()
        for i, sid in enumerate(part):
            sock.sendto(sealed[sid], (HOST, port))
            try:
                sock.recvfrom(64)
            except socket.timeout:
                pass
            ahead = start + (i + 1) / per_second - time.monotonic()
            if ahead > 0:
                time.sleep(ahead)

    def wait_gone(part: list[int], limit: float = 25.0) -> None:
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            with lines.lock:
                if all(sid in lines.gone for sid in part):
                    return
            time.sleep(0.2)

    half = count // 2 if halves == 2 else 0
    if half:
        send_half(ids[:half])
        wait_gone(ids[:half])
    report.rss_after_first_half_kib = rss_kib(pid)
    send_half(ids[half:])
    wait_gone(ids[half:])
    report.rss_end_kib = rss_kib(pid)
    with lines.lock:
        report.gone = sum(1 for sid in ids if sid in lines.gone)

    # Ended in id order, so the table holds the last `retired_limit` ids.
    def answered(sid: int) -> bool:
        sock.sendto(sealed[sid], (HOST, port))  # the same datagram again: counter 7
        try:
            data, _ = sock.recvfrom(64)
            return kr.open_reply(key, data) is not None
        except socket.timeout:
            return False

    if count > retired_limit:
        report.kept_rejected = not answered(ids[count - retired_limit])
        report.evicted_accepted = answered(ids[count - retired_limit - 1])
    sock.close()
    return report


# --- running a receiver -------------------------------------------------------


class NativeReceiver:
    """build/native/korvel in print mode; its log lines go to a LineCounter."""

    def __init__(self, binary: Path, lines: LineCounter):
        self.key = kr.new_key()
        env = dict(os.environ)
        # A folder of its own for the single-instance guard, so another receiver on this machine doesn't stop it.
        env["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="korvel-soak-")
        self.proc = subprocess.Popen([str(binary), "--print", "--no-tray", "--no-bluetooth", "--port", "0",
                                      "--key", self.key.hex()], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=env)
        self.pid = self.proc.pid
        self.port_ready = threading.Event()
        self.port = 0

        def read():
            for raw in self.proc.stdout:
                line = raw.decode("utf-8", "replace").rstrip("\r\n")
                if not self.port_ready.is_set():
                    m = re.match(r"^Wi-Fi: UDP port (\d+) on ", line)
                    if m:
                        self.port = int(m.group(1))
                        self.port_ready.set()
                lines.feed(line)

        threading.Thread(target=read, daemon=True).start()
        if not self.port_ready.wait(10):
            self.stop()
            raise RuntimeError("the receiver did not report its port")

    def stop(self) -> None:
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(10)


def wine_log_path(prefix: Path) -> Path:
    users = [p for p in sorted((prefix / "drive_c" / "users").glob("*")) if p.name != "Public"]
    user = os.environ.get("USER") or os.environ.get("LOGNAME") or "root"
    home = prefix / "drive_c" / "users" / user
    if not home.is_dir() and users:
        home = users[0]
    return home / "AppData" / "Local" / "Korvel" / "korvel.log"


def session_member(session: int, name: str, timeout: float = 30.0) -> int:
    """The pid of the process in a session whose command line names `name` (the
    Windows program itself, not Wine's launcher)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    argv0 = f.read().split(b"\0")[0].decode("utf-8", "replace")
            except OSError:
                continue
            if int(fields[3]) == session and argv0.lower().endswith(name):
                return int(entry)
        time.sleep(0.2)
    raise RuntimeError(f"no process {name} in session {session}")


class WineReceiver:
    """build/windows/korvel.exe under Wine (WINEPREFIX and DISPLAY from the environment);
    its log is the korvel.log file of the prefix, followed here."""

    def __init__(self, exe: Path, lines: LineCounter):
        self.key = kr.new_key()
        log = wine_log_path(Path(os.environ["WINEPREFIX"]))
        log.unlink(missing_ok=True)
        self.proc = subprocess.Popen(["wine", str(exe), "--print", "--no-tray", "--no-bluetooth", "--port", "0",
                                      "--key", self.key.hex()], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.port_ready = threading.Event()
        self.port = 0
        self._stopped = False

        def follow():
            offset, pending = 0, b""
            while not self._stopped:
                try:
                    with open(log, "rb") as f:
                        f.seek(offset)
                        data = f.read()
                        offset += len(data)
                except FileNotFoundError:
                    data = b""
                pending += data
                *complete, pending = pending.split(b"\n")
                for raw in complete:
                    line = raw.decode("utf-8", "replace").rstrip("\r")
                    m = re.match(r"^Wi-Fi: UDP port (\d+) on ", line)
                    if m and not self.port_ready.is_set():
                        self.port = int(m.group(1))
                        self.port_ready.set()
                    lines.feed(line)
                time.sleep(0.02)

        threading.Thread(target=follow, daemon=True).start()
        if not self.port_ready.wait(60):
            self.stop()
            raise RuntimeError("the receiver under Wine did not report its port")
        self.pid = session_member(self.proc.pid, "korvel.exe")

    def stop(self) -> None:
        self._stopped = True
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.proc.wait(10)
