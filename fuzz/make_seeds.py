#!/usr/bin/python3
"""Writes the seed inputs of the engine fuzz targets (fuzz/seeds/engine_datagrams,
fuzz/seeds/remote_json) from the frames and events the tests use.

engine_datagrams reads its input with FuzzedDataProvider: byte strings from the
front, numbers from the back. Program below builds both ends in step order."""
import json
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tools", "remote"))
import korvel_remote as kr  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


class Program:
    def __init__(self, speed=None, aspect=None, repeats=False):
        self.front = bytearray()
        self.back = []  # bytes in the order they are consumed from the end
        self.boolean(speed is not None)
        if speed is not None:
            self.number(struct.unpack("<Q", struct.pack("<d", speed))[0], 2**64 - 1)
        self.boolean(aspect is not None)
        if aspect is not None:
            self.number(struct.unpack("<Q", struct.pack("<d", aspect))[0], 2**64 - 1)
        self.boolean(repeats)

    def number(self, value, top):
        """A ConsumeIntegralInRange(0, top) that yields value."""
        width = 0
        while width < 64 and (top >> width) > 0:
            width += 8
        self.back += list(value.to_bytes(width // 8, "big"))

    def boolean(self, value):
        self.number(1 if value else 0, 255)

    def bytes_(self, data, top):
        self.number(len(data), top)
        self.front += data

    def step(self, op):
        self.number(op, 11)

    def datagram(self, frame_elements, *, id_choice=0, counter_mode=2, wants_reply=False, spoil=7):
        self.step(0)
        self.number(id_choice, 4)
        self.number(counter_mode, 3)
        self.number(1, 15)  # a header made here
        self.boolean(wants_reply)
        self.bytes_(frame_elements, 400)
        self.number(spoil, 7)
        size = 7 + len(frame_elements) + kr.OVERHEAD
        if spoil == 0:  # flip bit 3 of the middle byte
            self.number(size // 2, size - 1)
            self.number(3, 7)
        elif spoil == 1:  # cut to 20 bytes
            self.number(20, size - 1)
        elif spoil == 3:  # 100 bytes longer
            self.number(99, 2099)

    def tick(self, ms):
        self.step(6)
        self.number(ms, 12000)

    def release(self):
        self.step(8)

    def end(self, id_choice=0):
        self.step(9)
        self.number(id_choice, 4)
        self.boolean(True)

    def bluetooth(self, link, frame):
        self.step(5)
        self.bytes_(link, 8)
        self.bytes_(frame, 400)

    def churn(self, base, count):
        self.step(11)
        self.number(0, 63)
        self.number(base, 2**32 - 1)
        self.number(count - 1, 4199)

    def data(self):
        return bytes(self.front) + bytes(reversed(self.back))


def elements(seq=1, **frame):
    return kr.build_frame(1, seq, **frame)[7:]


def events(*payloads, start=1, totals=None):
    return [kr.Event(start + i, p, totals or kr.Totals()) for i, p in enumerate(payloads)]


def engine_seeds():
    seeds = {}

    p = Program()
    p.datagram(elements(events=events(kr.hello("Desk", "iPhone"))), wants_reply=True)
    p.datagram(elements(events=events(kr.click(), start=2)))
    p.tick(4)
    p.datagram(elements(events=events(kr.click(True), start=3)))
    seeds["hello_click"] = p

    p = Program(repeats=False)
    p.datagram(elements(events=events(kr.key(4, True), kr.key(0x37, True))))
    p.tick(600)
    p.tick(40)
    p.datagram(elements(events=events(kr.key(4, False), start=3)))
    p.datagram(elements(events=events(kr.argument_event(kr.BUTTON, 0, 1), kr.drag(True), start=4)))
    p.release()
    seeds["keys_buttons"] = p

    p = Program(aspect=16 / 10)
    for i in range(6):
        p.datagram(elements(i + 1, air=(-2500 + 300 * i, 200 * i, 1000 + 11 * i),
                            events=events(kr.click(time_ms=1000 + 11 * i), start=i + 1) if i == 4 else []))
        p.tick(11)
    p.tick(500)
    seeds["air"] = p

    p = Program()
    p.datagram(elements(totals=kr.Totals(0, 0, 0, 0)))
    p.datagram(elements(2, totals=kr.Totals(400, -400, 10, 0)))
    p.tick(4)
    p.datagram(elements(3, totals=kr.Totals(2**31 - 1, -2**31, 4096, -4096)))
    p.tick(4)
    seeds["motion"] = p

    p = Program()
    good = elements(events=events(kr.click()))
    p.datagram(good)
    p.datagram(good, counter_mode=1)          # replayed counter
    p.datagram(good, spoil=0)                 # a flipped bit
    p.datagram(good, spoil=1)                 # truncated
    p.datagram(good, spoil=2)                 # the reply direction
    p.datagram(good, spoil=3)                 # oversized
    seeds["forged"] = p

    p = Program()
    p.datagram(elements(events=events(kr.pad_button(3, True), kr.pad_button(3, False),
                                      kr.pad_button(3, True))), id_choice=1)
    p.datagram(elements(2, sticks=(100, -100, 32767, -32768)), id_choice=1)
    p.tick(30)
    p.tick(30)
    p.end(1)
    seeds["pad"] = p

    p = Program()
    p.bluetooth(b"\x01\x02\x03\x04", kr.build_frame(0x2A, 1, events=events(kr.text("héllo"), kr.click())))
    p.datagram(elements(events=events(kr.hello("Watch", None))), id_choice=2)
    p.end(2)
    p.tick(1000)
    seeds["bluetooth_handover"] = p

    p = Program()
    p.datagram(elements(events=events(kr.big_pointer({"on": True, "style": "halo", "size": 2.5, "color": "#0A0b0C"}),
                                      kr.rest(True))))
    p.churn(1000, 4200)
    p.datagram(elements(events=events(kr.click(), start=5)))
    seeds["churn"] = p

    p = Program(speed=float("inf"))
    p.datagram(elements(air=(0, 0, 5), events=events(kr.click())))
    p.tick(4)
    seeds["infinite_speed"] = p
    return {name: program.data() for name, program in seeds.items()}


def json_seeds():
    texts = {
        "hello": b"\x01" + json.dumps({"name": "Desk", "model": "iPhone"}).encode(),
        "hello_array": b"\x01[1,2]",
        "pointer": b"\x00" + json.dumps({"on": True, "style": "spot", "size": 12, "color": "##abcdef",
                                         "fade": False}).encode(),
        "pointer_find": b"\x00" + b'{"find":true}',
        "pointer_numbers": b"\x00" + b'{"on":true,"size":1e400,"color":"#abc","style":"Dot"}',
    }
    return texts


def write(folder, seeds):
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write(os.path.join(HERE, "seeds", "engine_datagrams"), engine_seeds())
    write(os.path.join(HERE, "seeds", "remote_json"), json_seeds())
