#!/usr/bin/env python3
"""Benchmark (not a test): loopback downloads through the HTTP engine against the curl command-line
tool, both writing the file to disk.

  http_bench.py [--build DIR] [--sizes 100,1024] [--runs 7]

nginx (a private configuration in a temporary folder, 127.0.0.1 only) serves one file per size.
For each size both programs download it --runs times, the order alternating run by run. Each side
is a process of its own (the engine through the build's http_bench_engine driver), timed by wall
clock from process start to exit; peak memory is that process's own ru_maxrss. Prints every run,
the medians, and last `ratio http_<size>mb <engine throughput / curl throughput> range <low>-<high>`
per size (the value from the medians, the range of the per-run ratios).
Targets: >= 0.9 at 100 MB, >= 1.0 at 1 GB.
"""
import argparse
import json
import os
import shutil
import sys
import tempfile

import bench_common as bc


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(bc.ROOT, "build"))
    parser.add_argument("--sizes", default="100,1024", help="file sizes in MiB")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--work", help="folder for the files (default: a temporary folder)")
    args = parser.parse_args()
    engine_bin = os.path.join(args.build, "tests", "http", "http_bench_engine")
    if not os.path.exists(engine_bin):
        sys.exit("build the target http_bench_engine first (%s missing)" % engine_bin)
    sizes = [int(s) for s in args.sizes.split(",") if s]

    tmp = tempfile.mkdtemp(prefix="qv-http-bench-", dir=args.work)
    nginx = None
    ratios = []
    try:
        www = os.path.join(tmp, "www")
        os.makedirs(www)
        os.chmod(tmp, 0o755)
        os.chmod(www, 0o755)
        block = os.urandom(1 << 20)
        for mb in sizes:
            with open(os.path.join(www, "f%d.bin" % mb), "wb") as f:
                for i in range(mb):
                    f.write(block[i % 251:] + block[:i % 251])
        nginx = bc.Nginx(www, os.path.join(tmp, "nginx"), workers=2)
        for mb in sizes:
            size = mb << 20
            url = nginx.url("f%d.bin" % mb)
            engine_dir = os.path.join(tmp, "engine")
            curl_file = os.path.join(tmp, "curl.bin")
            sides = {
                "engine": [engine_bin, url, engine_dir],
                "curl": ["curl", "-s", "--noproxy", "*", "-o", curl_file, url],
            }
            seconds = {k: [] for k in sides}
            peaks = {k: [] for k in sides}
            for run in range(args.runs):
                order = ["engine", "curl"] if run % 2 == 0 else ["curl", "engine"]
                for name in order:
                    shutil.rmtree(engine_dir, ignore_errors=True)
                    if os.path.exists(curl_file):
                        os.remove(curl_file)
                    m = bc.run_measured(sides[name], capture=True)
                    if m.code != 0 or m.seconds is None:
                        sys.exit("%s failed (exit %s): %s" % (name, m.code, m.stderr.decode(errors="replace")))
                    if name == "engine":
                        got = json.loads(m.stdout)["bytes"]
                    else:
                        got = os.path.getsize(curl_file)
                    if got != size:
                        sys.exit("%s wrote %d bytes instead of %d" % (name, got, size))
                    seconds[name].append(m.seconds)
                    peaks[name].append(m.peak_mib)
                    print("%d MiB run %d %-6s %6.3f s %7.0f MB/s  peak %6.1f MiB"
                          % (mb, run + 1, name, m.seconds, size / m.seconds / 1e6, m.peak_mib), flush=True)
            shutil.rmtree(engine_dir, ignore_errors=True)
            if os.path.exists(curl_file):
                os.remove(curl_file)
            e = size / bc.median(seconds["engine"])
            c = size / bc.median(seconds["curl"])
            print("%d MiB, %d runs: median engine %.0f MB/s (peak %.1f MiB), curl %.0f MB/s (peak %.1f MiB), "
                  "ratio %.3f" % (mb, args.runs, e / 1e6, bc.median(peaks["engine"]), c / 1e6,
                                  bc.median(peaks["curl"]), e / c), flush=True)
            # Throughput ratio of one run: curl's time / the engine's.
            ratios.append(("http_%dmb" % mb, e / c, bc.paired_ratios(seconds["curl"], seconds["engine"])))
    finally:
        if nginx:
            nginx.stop()
        shutil.rmtree(tmp, ignore_errors=True)
    print("targets: >= 0.9 of curl at 100 MB, >= 1.0 at 1 GB")
    bc.print_ratios(ratios)


if __name__ == "__main__":
    main()
