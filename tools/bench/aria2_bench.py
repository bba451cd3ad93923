#!/usr/bin/env python3
"""Benchmark of the aria2 engine wrapper against the aria2c command-line tool (not a test).

Both download the same file from nginx on 127.0.0.1 with the same options, several times in turn; the script
prints each run's throughput and peak resident memory, the median throughput ratio wrapper/aria2c and the
wrapper's peak RSS. Targets: ratio >= 0.95, peak RSS under 150 MB.

  python3 tools/bench/aria2_bench.py --build build [--size-mb 1024] [--runs 5] [--connections 16]
                                     [--split 16] [--min-split-mb 20]

The wrapper runs through the qv_aria2_fetch program of the build (the engine's global options, continue
"true", file allocation "falloc"). The reference is Debian's /usr/bin/aria2c, which accepts at most 16
connections per server; for more, the script uses the aria2c of the patched private build (--reference).
Both run with a HOME of their own so that no user aria2.conf applies.
"""
import argparse
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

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
]


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_nginx(root, work):
    nginx = shutil.which("nginx") or "/usr/sbin/nginx"
    if not os.path.exists(nginx):
        sys.exit("nginx not found: install nginx-light (scripts/packages/aria2.txt)")
    port = free_port()
    conf = os.path.join(work, "nginx.conf")
    user = "user root;\n" if os.geteuid() == 0 else ""
    with open(conf, "w") as f:
        f.write(f"""{user}worker_processes 2;
pid {work}/nginx.pid;
error_log {work}/nginx-error.log;
daemon off;
events {{ worker_connections 1024; }}
http {{
  access_log off;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path {work}/body;
  proxy_temp_path {work}/proxy;
  fastcgi_temp_path {work}/fastcgi;
  uwsgi_temp_path {work}/uwsgi;
  scgi_temp_path {work}/scgi;
  server {{
    listen 127.0.0.1:{port};
    root {root};
  }}
}}
""")
    proc = subprocess.Popen([nginx, "-p", work, "-c", conf], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return proc, port
        except OSError:
            if proc.poll() is not None:
                sys.exit("nginx did not start: " + proc.stderr.read().decode(errors="replace"))
            time.sleep(0.05)
    proc.kill()
    sys.exit("nginx did not listen in time")


def run_measured(cmd, env, timeout):
    """Runs cmd; returns (seconds, peak RSS in MB, exit code)."""
    started = time.monotonic()
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    deadline = started + timeout
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() > deadline:
            proc.kill()
            pid, status, usage = os.wait4(proc.pid, 0)
            return None, usage.ru_maxrss / 1024.0, -1
        time.sleep(0.01)
    elapsed = time.monotonic() - started
    code = os.waitstatus_to_exitcode(status)
    proc.returncode = code
    return elapsed, usage.ru_maxrss / 1024.0, code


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
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--connections", type=int, default=16)
    parser.add_argument("--split", type=int, default=16)
    parser.add_argument("--min-split-mb", type=int, default=20)
    parser.add_argument("--reference", help="aria2c to compare with (default: /usr/bin/aria2c, or the patched "
                                            "build's aria2c above 16 connections)")
    parser.add_argument("--work", help="folder for the file and the downloads (default: a temporary folder)")
    args = parser.parse_args()

    fetch = os.path.join(os.path.abspath(args.build), "tests", "aria2", "qv_aria2_fetch")
    if not os.access(fetch, os.X_OK):
        sys.exit(f"{fetch} not found: build the target qv_aria2_fetch first")
    reference = args.reference
    if not reference:
        if args.connections <= 16:
            reference = shutil.which("aria2c") or "/usr/bin/aria2c"
        else:
            prefix = os.environ.get("QV_ARIA2_PREFIX") or (
                "/opt/quorval-deps/aria2" if os.geteuid() == 0
                else os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"),
                                  "quorval", "aria2"))
            reference = os.path.join(prefix, "bin", "aria2c")
    if not os.access(reference, os.X_OK):
        sys.exit(f"reference tool {reference} not found (install the aria2 package)")

    work = tempfile.mkdtemp(prefix="qv-aria2-bench-", dir=args.work)
    os.chmod(work, 0o755)
    nginx = None
    try:
        root = os.path.join(work, "srv")
        home = os.path.join(work, "home")
        dl = os.path.join(work, "dl")
        for d in (root, home, dl):
            os.makedirs(d)
        os.chmod(root, 0o755)
        source = os.path.join(root, "bench.bin")
        print(f"writing a {args.size_mb} MB file ...", flush=True)
        with open(source, "wb") as f:
            block = os.urandom(1 << 20)
            for i in range(args.size_mb):
                f.write(block[i % 251:] + block[:i % 251])
        os.chmod(source, 0o644)
        nginx, port = start_nginx(root, work)
        url = f"http://127.0.0.1:{port}/bench.bin"
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))

        wrapper_cmd = [fetch, url, dl, "bench.bin", str(args.connections), str(args.split), str(args.min_split_mb)]
        reference_cmd = [reference, "--dir", dl, "--out", "bench.bin", "--continue=true",
                         "--file-allocation=falloc", "--max-download-limit=0",
                         f"--max-connection-per-server={args.connections}", f"--split={args.split}",
                         f"--min-split-size={args.min_split_mb}M", "--console-log-level=error",
                         "--summary-interval=0", "--download-result=hide", "--quiet=true"]
        reference_cmd += [f"--{k}={v}" for k, v in GLOBAL_OPTIONS]
        reference_cmd.append(url)

        size = os.path.getsize(source)
        results = {"wrapper": [], "aria2c": []}
        print(f"{args.runs} runs each, {args.connections} connections per server, split {args.split}, "
              f"min split size {args.min_split_mb}M; reference {reference}", flush=True)
        for run in range(args.runs):
            order = [("wrapper", wrapper_cmd), ("aria2c", reference_cmd)]
            if run % 2:
                order.reverse()
            for name, cmd in order:
                target = os.path.join(dl, "bench.bin")
                for leftover in (target, target + ".aria2"):
                    if os.path.exists(leftover):
                        os.remove(leftover)
                seconds, rss, code = run_measured(cmd, env, timeout=600)
                if code != 0 or seconds is None or not same_file(source, target):
                    sys.exit(f"{name} run {run + 1} failed (exit {code})")
                mbps = size / seconds / (1 << 20)
                results[name].append((mbps, rss))
                print(f"  run {run + 1} {name:8s} {seconds:7.2f} s {mbps:8.1f} MB/s  peak RSS {rss:6.1f} MB",
                      flush=True)
                os.remove(target)

        w = statistics.median(r[0] for r in results["wrapper"])
        a = statistics.median(r[0] for r in results["aria2c"])
        w_rss = max(r[1] for r in results["wrapper"])
        a_rss = max(r[1] for r in results["aria2c"])
        print(f"median throughput: wrapper {w:.1f} MB/s, aria2c {a:.1f} MB/s")
        print(f"throughput ratio wrapper/aria2c: {w / a:.3f} (target >= 0.95)")
        print(f"peak RSS: wrapper {w_rss:.1f} MB (target < 150 MB), aria2c {a_rss:.1f} MB")
    finally:
        if nginx and nginx.poll() is None:
            nginx.send_signal(signal.SIGQUIT)
            try:
                nginx.wait(timeout=10)
            except subprocess.TimeoutExpired:
                nginx.kill()
                nginx.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
