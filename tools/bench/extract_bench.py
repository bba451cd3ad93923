#!/usr/bin/env python3
"""Extraction benchmark (not a test): the launcher's extractor against `7z x` on an archive like the
real ones (LZMA2, AES password, encrypted headers, ~1 GB, mostly incompressible game data).

    python3 tools/bench/extract_bench.py --driver BUILD/tests/archive/extract_bench
        [--work /tmp/qv-bench-game] [--runs 7] [--size-mb 1024]
        [--threads 1,2,4,8] [--seven-zip-threads 4]

The archive is made on first use and kept in --work (shared with whole_job_bench.py; delete the
folder afterwards). Each run extracts it once with every tool; every run reverses the previous
run's order, and with more than two tools the order also rotates every second run. Each tool is
timed by wall clock from process start to exit, its peak memory is that process's own ru_maxrss.
Besides the default `7z x`, `7z x -mmt=N` runs with the extractor's own decoder thread count N
(asked from the driver). Printed: every run, then the medians, then
`ratio extract_time <extractor / 7z x>`, `ratio extract_peak_memory <...>` and the same against
`7z x -mmt=N` (`extract_time_same_threads`, `extract_peak_memory_same_threads`), each line ending in
`range <low>-<high>`, the range of the per-run ratios (run i of the extractor over run i of 7z).
--threads also measures the extractor with those decoder thread counts (the driver's override),
--seven-zip-threads also `7z x -mmt=N` with other N, to choose the extractor's setting.
"""
import argparse
import os
import shutil
import subprocess
import sys

import bench_common as bc

LIBRARY = "/usr/lib/p7zip/7z.so"


def extractor_threads(driver):
    """The decoder thread count the extractor uses on its own."""
    done = subprocess.run([driver, "--decoder-threads"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0 or not done.stdout.strip().isdigit():
        sys.exit("%s --decoder-threads failed: %s" % (driver, done.stderr.strip() or done.stdout.strip()))
    return done.stdout.strip()


def run_order(names, run):
    """Run 2k+1 takes run 2k's order backwards, so any two tools come in each order equally often
    (whichever runs first leaves the page cache and the disk to the next); with more than two tools
    the order also rotates every second run, so each takes every place."""
    k = run // 2 % len(names) if len(names) > 2 else 0
    order = names[k:] + names[:k]
    return order if run % 2 == 0 else order[::-1]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", required=True, help="the extract_bench executable of the build")
    ap.add_argument("--work", default="/tmp/qv-bench-game")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--size-mb", type=int, default=1024)
    ap.add_argument("--threads", default="", help="also the extractor with these decoder thread counts")
    ap.add_argument("--seven-zip-threads", default="", help="also `7z x -mmt=N` with these N")
    ap.add_argument("--text-share", type=float, default=0.1,
                    help="share of compressible text in the data (default 0.1, like game data)")
    args = ap.parse_args()

    name = "game.7z" if args.text_share == 0.1 else "game-text%02d.7z" % round(args.text_share * 100)
    archive, unpacked = bc.game_archive(args.work, args.size_mb, name=name, text_share=args.text_share)
    print("archive %.1f MiB, unpacked %.1f MiB (AES, encrypted headers)"
          % (os.path.getsize(archive) / 2**20, unpacked / 2**20), flush=True)
    out = os.path.join(args.work, "out")
    pw = bc.GAME_PASSWORD

    own = extractor_threads(args.driver)
    same = "7z x -mmt=%s" % own
    print("extractor decoder threads: %s (compared with `7z x` and `%s`)" % (own, same), flush=True)

    def seven_zip(n):
        return lambda: ["7z", "x", "-bd", "-y", "-mmt=" + n, "-p" + pw, "-o" + out, archive]
    tools = {
        "extractor": lambda: [args.driver, LIBRARY, archive, out, pw],
        "7z x": lambda: ["7z", "x", "-bd", "-y", "-p" + pw, "-o" + out, archive],
        same: seven_zip(own),
    }
    for n in filter(None, args.threads.split(",")):
        tools["extractor mt=%s" % n] = (lambda n=n: [args.driver, LIBRARY, archive, out, pw, n])
    for n in filter(None, args.seven_zip_threads.split(",")):
        tools["7z x -mmt=%s" % n] = seven_zip(n)
    names = list(tools)
    times = {k: [] for k in names}
    peaks = {k: [] for k in names}
    width = max(len(k) for k in names)
    for run in range(args.runs):
        order = run_order(names, run)
        for name in order:
            shutil.rmtree(out, ignore_errors=True)
            m = bc.run_measured(tools[name]())
            if m.code != 0 or m.seconds is None:
                sys.exit("%s failed (exit %s): %s" % (name, m.code, m.stderr.decode(errors="replace")[-2000:]))
            got = bc.tree_bytes(out)
            if got != unpacked:
                sys.exit("%s extracted %d bytes instead of %d" % (name, got, unpacked))
            times[name].append(m.seconds)
            peaks[name].append(m.peak_mib)
            print("run %d  %-*s %6.2f s  peak %7.1f MiB" % (run + 1, width, name, m.seconds, m.peak_mib), flush=True)
    shutil.rmtree(out, ignore_errors=True)

    ref_t = bc.median(times["7z x"])
    ref_m = bc.median(peaks["7z x"])
    print("medians of %d runs (time, peak memory, both relative to `7z x`):" % args.runs)
    for name in names:
        t, m = bc.median(times[name]), bc.median(peaks[name])
        print("  %-*s %6.2f s  %7.1f MiB   time %.3f  memory %.3f" % (width, name, t, m, t / ref_t, m / ref_m))
    print("targets: extractor time <= 1.05 and peak memory <= 0.60 of `7z x`")

    def ratio(name, values, reference):
        return (name, bc.median(values["extractor"]) / bc.median(values[reference]),
                bc.paired_ratios(values["extractor"], values[reference]))
    bc.print_ratios([ratio("extract_time", times, "7z x"), ratio("extract_peak_memory", peaks, "7z x"),
                     ratio("extract_time_same_threads", times, same),
                     ratio("extract_peak_memory_same_threads", peaks, same)])


if __name__ == "__main__":
    main()
