#!/usr/bin/python3
"""The receive path's three ratios, each measured side by side in one run.

Usage: bench/ratios.py path/to/korvel_bench [repetitions]
Medians of CPU time over the repetitions; the targets are those of the receive path.
"""
import json
import statistics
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


def main():
    bench = sys.argv[1]
    repetitions = sys.argv[2] if len(sys.argv) > 2 else "5"
    names = sorted({n for _, a, b, _ in PAIRS for n in (a, b)} | set(TAG_CHECKS))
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
    median = {name: statistics.median(values) for name, values in times.items()}
    print(f"ratios (median CPU time of {repetitions} runs each):")
    for label, ours, yardstick, target in PAIRS:
        ratio = median[ours] / median[yardstick]
        print(f"  {label}: {ratio:.2f} (target {target}{'' if ratio <= target else ', missed'})")
    print("per forged datagram (ns): bare loop, receive loop, its tag check; libsodium's tag check and the ratio with it")
    for size, burst in BURST.items():
        bare = median[f"BM_FloodBareLoop/{size}"] / burst
        loop = median[f"BM_FloodReceiveLoop/{size}"] / burst
        ours = median[f"BM_ForgedBatch/{size}"] / 32
        sodium = median[f"BM_ForgedSodium/{size}"]
        print(f"  {size} bytes: {bare:.0f}, {loop:.0f}, {ours:.0f}; {sodium:.0f}, {(bare + sodium) / bare:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
