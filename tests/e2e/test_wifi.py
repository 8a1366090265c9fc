"""The Wi-Fi channel end to end: sealed replies, silent drops, and actions reaching the print back end."""

import os
import random
import struct
import time

import korvel_remote as kr

QUIET = 0.4  # how long to listen for a reply that must not come


def session_line(remote, what):
    return rf"^session {remote.session_id:08x}: {what}"


def test_reply_carries_acked_event_and_echo(receiver):
    with receiver.remote() as remote:
        first = remote.send_events([kr.hello()])
        assert first is not None
        assert first.session_id == remote.session_id
        assert (first.acked_event, first.echo) == (remote.event_seq, remote.counter)

        # A frame with neither events nor the reply flag is not answered; with the flag it is.
        remote.send_frame()
        assert remote.receive_reply(QUIET) is None
        counter = remote.send_frame(wants_reply=True)
        reply = remote.receive_reply(2)
        assert reply is not None
        assert (reply.echo, reply.acked_event) == (counter, remote.event_seq)
        assert reply.counter > first.counter


def test_raw_reply_is_31_sealed_bytes(receiver):
    with receiver.remote() as remote:
        frame = kr.build_frame(remote.session_id, 1, wants_reply=True)
        remote.send_raw(kr.seal_datagram(remote.key, remote.session_id, 5, frame))
        remote.sock.settimeout(2)
        data, _ = remote.sock.recvfrom(4096)
        assert len(data) == 31
        reply = kr.open_reply(remote.key, data)
        assert reply is not None and reply.echo == 5 and reply.acked_event == 0


def expect_silence(remote, datagram):
    remote.send_raw(datagram)
    assert remote.receive_reply(QUIET) is None


def test_bad_datagrams_are_dropped_without_reply(receiver):
    receiver.mark()
    with receiver.remote() as remote:
        key, sid = remote.key, remote.session_id
        frame = kr.build_frame(sid, 1, wants_reply=True)
        good = kr.seal_datagram(key, sid, 10, frame)

        forged = bytearray(good)
        forged[-1] ^= 1
        expect_silence(remote, bytes(forged))                                   # tag
        header_flip = bytearray(good)
        header_flip[4] ^= 0x80
        expect_silence(remote, bytes(header_flip))                              # header is authenticated
        expect_silence(remote, kr.seal_datagram(key, sid, 10, frame, kr.TO_REMOTE))  # wrong direction
        expect_silence(remote, kr.seal_datagram(os.urandom(32), sid, 10, frame))    # other key
        expect_silence(remote, good[:23])                                       # too short
        expect_silence(remote, kr.seal_datagram(key, sid, 10, b""))             # opens to no frame
        expect_silence(remote, kr.seal_datagram(key, sid, 10, b"\x7f" + frame[1:]))  # not a frame
        other = kr.build_frame(sid + 1, 1, wants_reply=True)
        expect_silence(remote, kr.seal_datagram(key, sid, 10, other))           # header id != frame id
        zero = kr.build_frame(0, 1, wants_reply=True)
        expect_silence(remote, kr.seal_datagram(key, 0, 10, zero))              # id 0
        assert not receiver.has_line(rf"^session ({sid:08x}|{(sid + 1) & 0xFFFFFFFF:08x}|00000000):")

        # The genuine datagram still works, once.
        remote.send_raw(good)
        assert remote.receive_reply(2) is not None
        expect_silence(remote, good)                                            # replay
        expect_silence(remote, kr.seal_datagram(key, sid, 9, kr.build_frame(sid, 2, wants_reply=True)))  # older


def test_counter_rule_survives_nothing_but_newer(receiver):
    with receiver.remote() as remote:
        sid, key = remote.session_id, remote.key
        remote.send_raw(kr.seal_datagram(key, sid, 5, kr.build_frame(sid, 1, wants_reply=True)))
        assert remote.receive_reply(2).echo == 5
        expect_silence(remote, kr.seal_datagram(key, sid, 4, kr.build_frame(sid, 2, wants_reply=True)))
        remote.send_raw(kr.seal_datagram(key, sid, 6, kr.build_frame(sid, 3, wants_reply=True)))
        assert remote.receive_reply(2).echo == 6


def test_actions_arrive_as_printed_lines(receiver):
    with receiver.remote() as remote:
        receiver.mark()
        assert remote.send_events([kr.hello("Desk", "Watch")]) is not None
        receiver.wait_for(session_line(remote, r"Desk \(Watch\) connected and steers$"))

        remote.send_events([kr.click()])
        receiver.wait_lines(["^button left down$", "^button left up$"])
        remote.send_events([kr.click(right=True)])
        receiver.wait_lines(["^button right down$", "^button right up$"])
        remote.send_events([kr.key(kr.KEY_RIGHT, True), kr.key(kr.KEY_RIGHT, False)])
        receiver.wait_lines(["^key 124 down$", "^key 124 up$"])
        remote.send_events([kr.key_chord(kr.KEY_C, kr.MOD_COMMAND)])
        receiver.wait_for(r"^key 8 mods 8 \u2192 Chord \{ ctrl: true, shift: false, alt: false, meta: false, "
                          r"key: Some\(8\) \}$")
        remote.send_events([kr.key_chord(kr.KEY_TAB, kr.MOD_CONTROL)])
        receiver.wait_for(r"^key 48 mods 1 \u2192 Chord \{ ctrl: false, shift: false, alt: true, meta: false, "
                          r"key: Some\(48\) \}$")
        remote.send_events([kr.text('Hi "there"\n→')])
        receiver.wait_for(r'^text "Hi \\"there\\"\\n→"$')
        remote.send_events([kr.media(16)])
        receiver.wait_for(r"^media 16$")

        for _ in range(5):
            remote.scroll(8)
            remote.send_frame()
            time.sleep(0.01)
        total = 0
        deadline = time.monotonic() + 3
        while total < 40 and time.monotonic() < deadline:
            total += int(receiver.wait_for(r"^scroll ([+-]\d+) \+0$", 3).group(1))
        assert total == 40


def test_forged_flood_creates_no_session(receiver):
    before = len(receiver.lines())
    with receiver.remote() as flooder:
        rng = random.Random(7)
        for i in range(10_000):
            sid = rng.randint(1, 0xFFFFFFFF)
            body = rng.randbytes(rng.randint(0, 80))
            flooder.send_raw(struct.pack("<II", sid, i) + body + rng.randbytes(16))
            if i % 500 == 0:
                time.sleep(0.001)  # stay within the socket's receive buffer
        assert flooder.receive_reply(QUIET) is None
    with receiver.remote() as remote:
        assert remote.send_events([kr.hello()]) is not None
        receiver.wait_for(session_line(remote, "new, over WiFi$"))
    created = [line for line in receiver.lines()[before:] if "new, over" in line]
    assert created == [f"session {remote.session_id:08x}: new, over WiFi"]
