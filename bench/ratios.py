#!/usr/bin/python3
"""The receive path's ratios, each measured side by side in one run.

Usage: bench/ratios.py path/to/korvel_bench [repetitions]
The least CPU time of each benchmark over the repetitions (on a shared machine
the least is the one other work disturbed least); the targets are those of the
receive path.
"""
import json
import subprocess
import sys

PAIRS = [
    ("receive path of a 64-byte frame / libsodium decrypt", "BM_ReceivePath", "BM_ReceiveCipherSodium/64", 1.25),
    ("forged 60-byte datagram: receive loop / bare loop", "BM_FloodReceiveLoop/60", "BM_FloodBareLoop/60", 1.3),
    ("forged 2048-byte datagram: receive loop / bare loop", "BM_FloodReceiveLoop/2048", "BM_FloodBareLoop/2048", 1.3),
    ("seal of a 7-byte reply / libsodium", "BM_SealReplyOurs", "BM_SealReplySodium", 1.25),
]


# Per forged datagram, in a batch of 32 (ours) and one at a time (libsodium).
TAG_CHECKS = ["BM_ForgedBatch/60", "BM_ForgedBatch/2048", "BM_ForgedSodium/60", "BM_ForgedSodium/2048"]
BURST = {60: 128, 2048: 64}  # datagrams per flood iteration, as in bench/flood_bench.cpp

# The floor of a forged datagram: the fastest Poly1305 over its bytes (ours on
# one message, or OpenSSL's streaming rate) and the fastest ChaCha20 block for
# its one-time key (ours in a batch, or OpenSSL's streaming rate), against what
# the batch opening adds per datagram.
FLOOR = ["BM_Poly1305/Fastest/60", "BM_Poly1305/Fastest/2048", "BM_OpenSslPoly1305Stream",
         "BM_OpenSslChaCha20Stream", "BM_ChaCha20BlockPerNonce/32"]
FLOOR_TARGETS = {60: 3.0, 2048: 1.5}
STREAM_BYTES = 1 << 20  # as in bench/floor_bench.cpp


def main():
    bench = sys.argv[1]
    repetitions = sys.argv[2] if len(sys.argv) > 2 else "5"
    names = sorted({n for _, a, b, _ in PAIRS for n in (a, b)} | set(TAG_CHECKS) | set(FLOOR))
    pattern = "^(" + "|".join(names) + ")(/iterations:[0-9]+)?$"
    out = subprocess.run([bench, "--benchmark_filter=" + pattern, "--benchmark_format=json",
                          "--benchmark_repetitions=" + repetitions, "--benchmark_enable_random_interleaving=true"],
                         check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") == "iteration":
            name = b["run_name"].split("/iterations:")[0]
            times.setdefault(name, []).append(b["cpu_time"])
    # The flood benchmarks time a whole burst; the ratio of two bursts of one size is the ratio per datagram.
    least = {name: min(values) for name, values in times.items()}
    print(f"ratios (least CPU time of {repetitions} runs each):")
    for label, ours, yardstick, target in PAIRS:
        ratio = least[ours] / least[yardstick]
        print(f"  {label}: {ratio:.2f} (target {target}{'' if ratio <= target else ', missed'})")
    print("per forged datagram (ns): bare loop, receive loop, its tag check; libsodium's tag check and the ratio with it")
    for size, burst in BURST.items():
        bare = least[f"BM_FloodBareLoop/{size}"] / burst
        loop = least[f"BM_FloodReceiveLoop/{size}"] / burst
        ours = least[f"BM_ForgedBatch/{size}"] / 32
        sodium = least[f"BM_ForgedSodium/{size}"]
        print(f"  {size} bytes: {bare:.0f}, {loop:.0f}, {ours:.0f}; {sodium:.0f}, {(bare + sodium) / bare:.2f}")
    poly_rate = least["BM_OpenSslPoly1305Stream"] / STREAM_BYTES
    chacha_block = 64 * least["BM_OpenSslChaCha20Stream"] / STREAM_BYTES
    our_block = least["BM_ChaCha20BlockPerNonce/32"] / 32
    print(f"floor of a forged datagram (ns): OpenSSL's Poly1305 {poly_rate:.4f} a byte, ChaCha20 block "
          f"{chacha_block:.1f} (OpenSSL's stream) or {our_block:.1f} (ours, 32 side by side)")
    print("  size: Poly1305 (ours on one message, OpenSSL's rate), block, floor; batch opening per datagram; ratio")
    for size, target in FLOOR_TARGETS.items():
        ours_poly = least[f"BM_Poly1305/Fastest/{size}"]
        floor = min(ours_poly, poly_rate * size) + min(chacha_block, our_block)
        opening = least[f"BM_ForgedBatch/{size}"] / 32
        ratio = opening / floor
        print(f"  {size} bytes: {ours_poly:.0f}, {poly_rate * size:.0f}, {min(chacha_block, our_block):.0f}, "
              f"{floor:.0f}; {opening:.0f}; {ratio:.2f} (target {target}{'' if ratio <= target else ', missed'})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
