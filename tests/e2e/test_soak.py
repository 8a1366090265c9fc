"""A short soak and attack on loopback (tools/soak/run is the full one, run by hand):
a valid remote among forged datagrams at 20,000 a second, a clicking remote in a
flood as fast as one process can send, then distinct session ids past the retired
table's bound."""

import sys
import threading

import pytest

from conftest import ROOT

sys.path.insert(0, str(ROOT / "tools" / "soak"))
import soak  # noqa: E402

RSS_SLACK_KIB = 1024
# Wine's sockets take far longer per datagram than the receiver does (about 2,000 a
# second on a quiet 2-core machine, far fewer on a busy one): under a heavy flood a
# valid frame waits its turn, so Wine gets a lighter flood and more room.
RATE = {"native": 20000, "wine": 800}
ACK_MEDIAN_LIMIT_MS = {"native": 40, "wine": 400}
# The flood: as fast as one sender process can push on loopback (0). Under Wine each
# receive is a round trip through the wine server: about 2,000 a second on a quiet
# 2-core machine, 400 when it is busy with builds; a faster flood only queues up in
# the receive buffer and delays every click behind it. Limits with room for a loaded
# machine (tools/soak/run --flood holds the receiver to a p99 of 50 ms).
FLOOD_RATE = {"native": 0, "wine": 400}
FLOOD_ACTION_P99_LIMIT_MS = {"native": 250, "wine": 1000}
FLOOD_ACK_MEDIAN_LIMIT_MS = {"native": 100, "wine": 500}


@pytest.fixture
def soaked(start, kind):
    r = start(kind, ["--print", "--no-tray", "--no-bluetooth"])
    r.port  # listening
    pid = r.proc.pid if kind == "native" else soak.session_member(r.proc.pid, "korvel.exe")
    lines = soak.LineCounter()
    done = threading.Event()

    def feed():  # the harness's lines, as they come, into the counter
        seen = 0
        while not done.wait(0.02):
            new = r.lines()[seen:]
            seen += len(new)
            for line in new:
                lines.feed(line)

    feeder = threading.Thread(target=feed, daemon=True)
    feeder.start()
    yield r, pid, lines
    done.set()
    feeder.join(2)


def test_forged_flood_leaves_the_valid_remote_alone(soaked, kind):
    r, pid, lines = soaked
    report = soak.attack(r.port, r.key, pid, lines, seconds=4, rate=RATE[kind])
    print(report.text())
    assert report.remote.clicks >= 2
    assert report.failures(RSS_SLACK_KIB, ACK_MEDIAN_LIMIT_MS[kind]) == []


def test_flood_costs_no_click(soaked, kind):
    r, pid, lines = soaked
    report = soak.attack(r.port, r.key, pid, lines, seconds=4, rate=FLOOD_RATE[kind], fps=50, click_every=0.1,
                         flood=True)
    print(report.text())
    assert report.remote.clicks >= 20
    assert report.failures(RSS_SLACK_KIB, FLOOD_ACK_MEDIAN_LIMIT_MS[kind], FLOOD_ACTION_P99_LIMIT_MS[kind]) == []


def test_distinct_ids_keep_the_retired_table_bounded(soaked, kind):
    if kind == "wine":
        pytest.skip("the full run under Wine is by hand (tools/soak/run --wine)")
    r, pid, lines = soaked
    report = soak.distinct_ids(r.port, r.key, pid, lines, count=4200, halves=1)
    print(report.text())
    assert report.gone == report.ids
    assert report.kept_rejected and report.evicted_accepted
