#!/usr/bin/env python3
"""Benchmark of the aria2 engine wrapper against the aria2c command-line tool (not a test).

Both download the same file from nginx on 127.0.0.1 with exactly the same aria2 options (the
wrapper's global and per-download options, spelled on aria2c's command line), at the line settings
the launcher uses and at 128 connections that really open:

  32 connections per server / split 256 / min split size 1M   (setting "32x256x1M")
  128 / 512 / 20M                                              ("128x512x20M")
  128 / 512 / 1M                                               ("128x512x1M": a 1 GB file in 1M
                                                                pieces lets all 128 open)

  python3 tools/bench/aria2_bench.py --build build [--size-mb 1024] [--runs 7] [--reference ARIA2C]

The wrapper runs through the build's qv_aria2_fetch program; the reference is the aria2c of the
private aria2 build the wrapper links (its max-connection-per-server accepts up to 256; Debian's
stops at 16). Each side is a process timed from start to exit, order alternating run by run, peak
memory its own ru_maxrss, HOME of its own (no user aria2.conf). nginx logs each request's connection
number, so every run also prints how many connections the server really saw. Last lines:
`ratio aria2_<setting> <wrapper throughput / aria2c throughput> range <low>-<high>` (the value from
the medians, the range of the per-run ratios).
"""
import argparse
import os
import shutil
import sys
import tempfile

import bench_common as bc

# The wrapper's session options (its initEngine), in its order.
GLOBAL_OPTIONS = [
    ("timeout", "60"),
    ("max-concurrent-downloads", "99"),
    ("max-overall-download-limit", "0M"),
    ("disk-cache", "64M"),
    ("disable-ipv6", "false"),
    ("user-agent", "Transmission/3.00"),
    ("peer-id-prefix", "-TR3000-"),
    ("check-certificate", "true"),
    ("enable-rpc", "false"),
    ("rpc-listen-port", "46821"),
    ("rpc-allow-origin-all", "true"),
    ("rpc-listen-all", "true"),
    ("no-conf", "true"),
]

SETTINGS = [(32, 256, 1), (128, 512, 20), (128, 512, 1)]


def default_reference():
    prefix = os.environ.get("QV_ARIA2_PREFIX") or (
        "/opt/quorval-deps/aria2" if os.geteuid() == 0
        else os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "quorval", "aria2"))
    return os.path.join(prefix, "bin", "aria2c")


def same_file(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x = fa.read(1 << 22)
            y = fb.read(1 << 22)
            if x != y:
                return False
            if not x:
                return True


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build", help="build folder holding tests/aria2/qv_aria2_fetch")
    parser.add_argument("--size-mb", type=int, default=1024)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--settings", default=",".join("%dx%dx%d" % s for s in SETTINGS),
                        help="connections x split x min split MB, comma separated")
    parser.add_argument("--reference", default=default_reference(), help="aria2c to compare with")
    parser.add_argument("--work", help="folder for the file and the downloads (default: a temporary folder)")
    args = parser.parse_args()

    fetch = os.path.join(os.path.abspath(args.build), "tests", "aria2", "qv_aria2_fetch")
    if not os.access(fetch, os.X_OK):
        sys.exit(f"{fetch} not found: build the target qv_aria2_fetch first")
    if not os.access(args.reference, os.X_OK):
        sys.exit(f"reference tool {args.reference} not found (scripts/setup.d/aria2.sh installs it)")
    settings = [tuple(int(v) for v in s.split("x")) for s in args.settings.split(",") if s]

    work = tempfile.mkdtemp(prefix="qv-aria2-bench-", dir=args.work)
    os.chmod(work, 0o755)
    nginx = None
    ratios = []
    try:
        root = os.path.join(work, "srv")
        home = os.path.join(work, "home")
        dl = os.path.join(work, "dl")
        for d in (root, home, dl):
            os.makedirs(d)
        os.chmod(root, 0o755)
        source = os.path.join(root, "bench.bin")
        print(f"writing a {args.size_mb} MiB file ...", flush=True)
        with open(source, "wb") as f:
            block = os.urandom(1 << 20)
            for i in range(args.size_mb):
                f.write(block[i % 251:] + block[:i % 251])
        os.chmod(source, 0o644)
        nginx = bc.Nginx(root, os.path.join(work, "nginx"), workers=2, count_connections=True)
        url = nginx.url("bench.bin")
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        for var in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
            env.pop(var, None)
        size = os.path.getsize(source)
        print(f"reference {args.reference}; {args.runs} runs per side and setting", flush=True)

        for connections, split, min_split in settings:
            label = f"{connections}x{split}x{min_split}M"
            wrapper_cmd = [fetch, url, dl, "bench.bin", str(connections), str(split), str(min_split)]
            reference_cmd = [args.reference] + [f"--{k}={v}" for k, v in GLOBAL_OPTIONS] + [
                f"--dir={dl}", "--out=bench.bin", "--header=", "--continue=true", "--file-allocation=falloc",
                "--max-download-limit=0", f"--max-connection-per-server={connections}", f"--split={split}",
                f"--min-split-size={min_split}M",
                # Console output only (the wrapper's session prints nothing).
                "--console-log-level=error", "--summary-interval=0", "--download-result=hide", "--quiet=true",
                url]
            results = {"wrapper": [], "aria2c": []}
            for run in range(args.runs):
                order = [("wrapper", wrapper_cmd), ("aria2c", reference_cmd)]
                if run % 2:
                    order.reverse()
                for name, cmd in order:
                    target = os.path.join(dl, "bench.bin")
                    for leftover in (target, target + ".aria2"):
                        if os.path.exists(leftover):
                            os.remove(leftover)
                    mark = nginx.mark()
                    m = bc.run_measured(cmd, env=env, timeout=600)
                    if m.code != 0 or m.seconds is None or not same_file(source, target):
                        sys.exit(f"{name} run {run + 1} failed (exit {m.code}): "
                                 f"{m.stderr.decode(errors='replace')[-2000:]}")
                    conns = nginx.connections_since(mark)
                    mbps = size / m.seconds / 1e6
                    results[name].append((mbps, m.peak_mib, conns))
                    print(f"  {label} run {run + 1} {name:8s} {m.seconds:7.2f} s {mbps:8.1f} MB/s  "
                          f"peak {m.peak_mib:6.1f} MiB  server saw {conns} connections", flush=True)
                    os.remove(target)
            w = bc.median([r[0] for r in results["wrapper"]])
            a = bc.median([r[0] for r in results["aria2c"]])
            print(f"{label}: median wrapper {w:.1f} MB/s (peak {bc.median([r[1] for r in results['wrapper']]):.1f} "
                  f"MiB, connections {bc.median([r[2] for r in results['wrapper']]):.0f}), aria2c {a:.1f} MB/s "
                  f"(peak {bc.median([r[1] for r in results['aria2c']]):.1f} MiB, connections "
                  f"{bc.median([r[2] for r in results['aria2c']]):.0f}), ratio {w / a:.3f}", flush=True)
            ratios.append(("aria2_" + label, w / a,
                           bc.paired_ratios([r[0] for r in results["wrapper"]], [r[0] for r in results["aria2c"]])))
    finally:
        if nginx:
            nginx.stop()
        shutil.rmtree(work, ignore_errors=True)
    bc.print_ratios(ratios)


if __name__ == "__main__":
    main()
