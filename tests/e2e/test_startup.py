"""Start-up as a user sees it: the log lines, the port, the computer name, the guard."""

import fcntl
import os
import re
import signal
import socket
import subprocess
from pathlib import Path

import pytest

import korvel_remote as kr
from conftest import EXE, available, wait_until

BLUETOOTH_OFF = {
    "native": "can't reach the system bus: No such file or directory",
    "wine": None,  # whatever the Bluetooth component reports under Wine
}


def test_startup_lines_in_order_and_first_reply(start, kind):
    r = start(kind, ["--print", "--no-tray"], env={"COMPUTERNAME": "  DESK-7  "})
    r.wait_lines([
        r'^Korvel receiver "DESK-7"$',
        r"^Wi-Fi: UDP port [1-9]\d* on .+$",
        r"^Bluetooth is not available: .+ \(is Bluetooth on, and can this adapter act as a peripheral\?\)$",
        r"^Nothing can pair until it is\. Still listening on Wi-Fi\.$",
    ], timeout=30)
    assert not any(line.startswith("Gamepad:") for line in r.lines()), "--print runs no driver probe"
    if BLUETOOTH_OFF[kind]:
        assert r.has_line(BLUETOOTH_OFF[kind])
    if kind == "native":  # the thread names itself once it runs
        assert wait_until(lambda: "korvel-udp" in [p.read_text().strip()
                                                   for p in Path(f"/proc/{r.proc.pid}/task").glob("*/comm")])
    with r.remote() as remote:
        reply = remote.send_events([b"\x06{}"])
        assert reply is not None
        assert (reply.counter, reply.acked_event) == (1, 1)


@pytest.mark.parametrize("blank", ["", "   "])
def test_blank_computer_name_falls_back(start, kind, blank):
    r = start(kind, ["--print", "--no-tray", "--no-bluetooth"], env={"COMPUTERNAME": blank})
    name = r.wait_for(r'^Korvel receiver "(.*)"$', 30).group(1)
    if kind == "wine":
        assert name == "Windows PC"
    else:
        assert name == (socket.gethostname().strip() or "Linux PC")
    assert not any(line.startswith("Bluetooth") for line in r.lines()), "--no-bluetooth logs nothing about it"


DEFAULT_PORT = 47816


def test_taken_default_port_falls_back_to_a_free_one(start, kind):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as taken:
        try:
            taken.bind(("0.0.0.0", DEFAULT_PORT))
        except OSError:
            pass  # another program has it: taken all the same
        busy = DEFAULT_PORT
        r = start(kind, ["--print", "--no-tray", "--no-bluetooth", "--port", str(busy)])
        assert r.port not in (0, busy)
        assert not r.has_line("Wi-Fi channel off")
        with r.remote() as remote:
            assert remote.send_events([b"\x06{}"]) is not None


def test_second_instance_says_so_and_ends_with_0(start, kind):
    first = start(kind, ["--print", "--no-tray", "--no-bluetooth"])
    first.port
    second = start(kind, ["--print", "--no-tray", "--no-bluetooth"])
    assert second.wait_exit(30) == 0
    second.wait_for(r"^Korvel is already running\.$", 5)
    assert first.proc.poll() is None
    with first.remote() as remote:
        assert remote.send_events([b"\x06{}"]) is not None, "the first receiver goes on"


def test_a_copy_that_denies_access_to_its_guard_counts_as_running(start):
    """A copy running elevated holds the guard with an access list that a standard user's
    copy may not open: the second start still says so and ends."""
    reason = available("wine")
    if reason:
        pytest.skip(reason)
    hold_guard = Path(EXE).parent / "tests" / "korvel_hold_guard.exe"
    if not hold_guard.exists():
        pytest.skip(f"no {hold_guard}")
    holder = subprocess.Popen(["wine", str(hold_guard), "60"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        assert holder.stdout.readline().strip() == b"held"
        second = start("wine", ["--print", "--no-tray", "--no-bluetooth"])
        assert second.wait_exit(30) == 0
        second.wait_for(r"^Korvel is already running\.$", 5)
        assert not second.has_line("^Wi-Fi:"), "it took no port"
    finally:
        os.killpg(holder.pid, signal.SIGKILL)
        holder.wait(10)


def test_reply_to_a_remote_that_has_gone_leaves_the_loop_receiving(tmp_path):
    """A reply to a port where nobody listens comes back as an ICMP message, which Windows
    hands to the socket's next receive as an error (a pause, and the datagram behind it
    waits); the receiver's socket asks not to be told. Wine delivers no such error, but its
    trace shows the request on the socket that the receiver bound."""
    reason = available("wine")
    if reason:
        pytest.skip(reason)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    key = kr.new_key()
    trace = tmp_path / "trace.txt"
    # The trace goes to a file: a Wine server started on the way would hold a pipe open.
    with open(trace, "wb") as out:
        proc = subprocess.Popen(["wine", EXE, "--print", "--no-tray", "--no-bluetooth", "--port", str(port),
                                 "--key", key.hex()], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=out, env=dict(os.environ, WINEDEBUG="trace+winsock"), start_new_session=True)
    try:
        with kr.Remote(port, key) as started:
            assert started.send_events([kr.hello()], tries=60) is not None
        with kr.Remote(port, key) as gone:
            gone.send_frame(wants_reply=True)  # closed before the reply comes
        with kr.Remote(port, key) as remote:
            for _ in range(3):
                assert remote.send_events([kr.hello()]) is not None
    finally:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait(10)
    text = trace.read_text("utf-8", "replace")
    bound = re.search(rf"bind socket (0x[0-9a-f]+), addr {{ family AF_INET, address 0\.0\.0\.0, port {port} }}",
                      text)
    assert bound, "no trace of the bind"
    assert re.search(rf"WSAIoctl socket {bound.group(1)}, SIO_UDP_CONNRESET", text)


def test_without_print_the_gamepad_line_comes_first(start):
    r = start("wine", ["--no-tray", "--no-bluetooth"])
    r.wait_for(r"^Wi-Fi: UDP port", 30)
    assert r.lines()[0] == "Gamepad: off. It needs the ViGEmBus driver, which isn't installed (BusNotFound)."


def test_linux_without_a_desktop_prints_and_says_why(start):
    """No X display and (on this machine) no /dev/uinput: the receiver says why and how to
    fix it, then runs with the print back end so the session lines still show."""
    r = start("native", ["--no-tray", "--no-bluetooth"], env={"DISPLAY": None, "WAYLAND_DISPLAY": None})
    r.wait_for(r"^Wi-Fi: UDP port", 10)
    if not os.path.exists("/dev/uinput"):
        assert r.lines()[0] == ("Gamepad: off. It needs /dev/uinput (/dev/uinput is missing: load the module with "
                                "`sudo modprobe uinput`).")
        assert r.lines()[1] == ("Desktop input: off. No X11 session (DISPLAY is not set) and /dev/uinput is missing: "
                                "load the module with `sudo modprobe uinput`. Printing what would happen instead.")
        r.mark()
        with r.remote() as remote:
            assert remote.send_events([kr.click()])
        r.wait_lines([r"^button left down$", r"^button left up$"])
    else:
        assert any(line.startswith("Desktop input: ") for line in r.lines())


# --- the Linux process as other local users see it ------------------------------------

OTHER_UID = 65534  # nobody


def held_lock(path: Path, owner: int | None = None):
    """A lock file that another program holds, as another user's receiver would."""
    path.parent.mkdir(parents=True, exist_ok=True)
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o644)
    fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    if owner is not None:
        os.chown(path, owner, owner)
        os.chown(path.parent, owner, owner)
    return fd


@pytest.mark.parametrize("case", ["no runtime folder", "runtime folder of another user"])
def test_a_lock_that_another_user_holds_stops_nobody(start, tmp_path, case):
    env = {"XDG_STATE_HOME": str(tmp_path / "state"), "TMPDIR": str(tmp_path / "shared")}
    if case == "no runtime folder":
        env["XDG_RUNTIME_DIR"] = None
        # Where the temporary folder's marker of this user would be, made first by another.
        fd = held_lock(tmp_path / "shared" / f"korvel-{os.geteuid()}.lock")
    else:
        if os.geteuid() != 0:
            pytest.skip("giving a folder to another user needs root")
        env["XDG_RUNTIME_DIR"] = str(tmp_path / "theirs")
        fd = held_lock(tmp_path / "theirs" / "korvel.lock", owner=OTHER_UID)
    try:
        first = start("native", ["--print", "--no-tray", "--no-bluetooth"], env=env)
        assert first.port and not first.has_line("already running")
        # The marker is in the user's own state folder, and it still guards.
        assert (tmp_path / "state" / "korvel" / "korvel.lock").exists()
        second = start("native", ["--print", "--no-tray", "--no-bluetooth"], env=env)
        assert second.wait_exit(10) == 0
        second.wait_for(r"^Korvel is already running\.$")
        assert first.proc.poll() is None
    finally:
        os.close(fd)


def test_a_marker_that_is_a_link_is_not_followed(start, tmp_path):
    state = tmp_path / "state" / "korvel"
    state.mkdir(parents=True)
    target = tmp_path / "elsewhere"
    (state / "korvel.lock").symlink_to(target)
    r = start("native", ["--print", "--no-tray", "--no-bluetooth"],
              env={"XDG_STATE_HOME": str(tmp_path / "state"), "XDG_RUNTIME_DIR": None})
    assert r.port and not target.exists()


def test_the_key_is_not_left_on_the_command_line(start):
    r = start("native", ["--print", "--no-tray", "--no-bluetooth"])
    r.port
    arguments = Path(f"/proc/{r.proc.pid}/cmdline").read_bytes().split(b"\0")
    assert r.key_hex.encode() not in arguments
    assert arguments[arguments.index(b"--key") + 1] == b"x" * 64
    with r.remote() as remote:
        assert remote.send_events([b"\x06{}"]) is not None, "the key given is the key in use"
