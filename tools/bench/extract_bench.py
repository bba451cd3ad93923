#!/usr/bin/env python3
"""Extraction benchmark: the launcher's extractor against `7z x` on the same 7z archive.

Builds a ~500 MB data set (several files, mixed compressibility) and its LZMA2 archive under
the work folder on first use, then extracts it several times with both tools, alternating,
and prints the median wall-time ratio (extractor / 7z) and each tool's peak RSS.

    python3 tools/bench/extract_bench.py --driver BUILD/tests/archive/extract_bench
        [--work /tmp/qv-extract-bench] [--runs 5] [--size-mb 500]
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

LIBRARY = "/usr/lib/p7zip/7z.so"


def make_data(folder, size_mb):
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(7)
    words = [("".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))).encode()
             for _ in range(5000)]
    chunk = 1 << 20
    plan = [("textures.pak", 0.30, "random"), ("levels.dat", 0.25, "text"), ("audio.bank", 0.20, "mixed"),
            ("scripts/main.lua", 0.10, "text"), ("bin/game", 0.15, "mixed")]
    for name, share, kind in plan:
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            for i in range(int(size_mb * share)):
                if kind == "random" or (kind == "mixed" and i % 2 == 0):
                    f.write(rng.randbytes(chunk))
                else:
                    block = b" ".join(rng.choice(words) for _ in range(chunk // 5))
                    f.write(block[:chunk].ljust(chunk, b"\n"))


def run_measured(cmd):
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: %s\n%s" % (" ".join(cmd), err))
    return elapsed, usage.ru_maxrss / 1024.0, usage.ru_utime + usage.ru_stime  # s, MiB, CPU s


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", required=True, help="the extract_bench executable of the build")
    ap.add_argument("--work", default="/tmp/qv-extract-bench")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--size-mb", type=int, default=500)
    args = ap.parse_args()

    data = os.path.join(args.work, "data")
    archive = os.path.join(args.work, "bench.7z")
    if not os.path.exists(archive):
        print("making %d MB of data and its 7z archive in %s ..." % (args.size_mb, args.work), flush=True)
        make_data(data, args.size_mb)
        subprocess.run(["7z", "a", "-bd", "-y", "-t7z", "-m0=lzma2", "-mx=5", archive, "."], cwd=data,
                       check=True, stdout=subprocess.DEVNULL)
    print("archive %.1f MB, unpacked %.1f MB" % (os.path.getsize(archive) / 2**20,
          sum(os.path.getsize(os.path.join(r, f)) for r, _, fs in os.walk(data) for f in fs) / 2**20))

    tools = {
        "extractor": lambda out: [args.driver, LIBRARY, archive, out],
        "7z x": lambda out: ["7z", "x", "-bd", "-y", "-o" + out, archive],
    }
    times = {k: [] for k in tools}
    peaks = {k: [] for k in tools}
    cpus = {k: [] for k in tools}
    for run in range(args.runs):
        order = list(tools) if run % 2 == 0 else list(reversed(list(tools)))
        for name in order:
            out = os.path.join(args.work, "out")
            shutil.rmtree(out, ignore_errors=True)
            elapsed, peak, cpu = run_measured(tools[name](out))
            times[name].append(elapsed)
            peaks[name].append(peak)
            cpus[name].append(cpu)
            print("run %d %-9s %6.2f s  CPU %6.2f s  peak RSS %7.1f MiB" % (run + 1, name, elapsed, cpu, peak),
                  flush=True)
        shutil.rmtree(os.path.join(args.work, "out"), ignore_errors=True)

    med = {k: statistics.median(v) for k, v in times.items()}
    peak = {k: max(v) for k, v in peaks.items()}
    cpu = {k: statistics.median(v) for k, v in cpus.items()}
    print("median time: extractor %.2f s, 7z x %.2f s, ratio extractor/7z = %.3f (target <= 1.05)"
          % (med["extractor"], med["7z x"], med["extractor"] / med["7z x"]))
    print("median CPU time (user+sys): extractor %.2f s, 7z x %.2f s, ratio %.3f"
          % (cpu["extractor"], cpu["7z x"], cpu["extractor"] / cpu["7z x"]))
    print("peak RSS: extractor %.1f MiB, 7z x %.1f MiB, difference %+.1f MiB (target within 20 MiB)"
          % (peak["extractor"], peak["7z x"], peak["extractor"] - peak["7z x"]))


if __name__ == "__main__":
    main()
