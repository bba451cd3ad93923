#!/usr/bin/env python3
"""Benchmark (not a test): a large loopback download through the HTTP engine against the
curl command-line tool writing to a file.

  http_bench.py [--build DIR] [--size-mb 1024] [--runs 5]

Serves one file of --size-mb MiB with nginx (a private configuration in a temporary
folder, 127.0.0.1 only), then downloads it --runs times with each tool, alternating, and
prints the median throughput of each, the ratio engine/curl and the peak resident set
size of each. Needs the build's http_bench_engine (target of the same name), nginx and curl.
"""
import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

NGINX_CONF = """
daemon off;
master_process off;
worker_processes 1;
error_log {tmp}/error.log;
pid {tmp}/nginx.pid;
events {{ worker_connections 64; }}
http {{
  access_log off;
  client_body_temp_path {tmp}/body;
  proxy_temp_path {tmp}/proxy;
  fastcgi_temp_path {tmp}/fastcgi;
  uwsgi_temp_path {tmp}/uwsgi;
  scgi_temp_path {tmp}/scgi;
  sendfile on;
  tcp_nopush on;
  server {{
    listen 127.0.0.1:{port};
    root {tmp}/www;
  }}
}}
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_file(path, size_mb):
    block = os.urandom(1 << 20)
    with open(path, "wb") as f:
        for _ in range(size_mb):
            f.write(block)


def run_measured(cmd):
    """Runs cmd; returns (wall seconds, peak RSS kB, stdout)."""
    started = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE)
    out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.monotonic() - started
    if status != 0:
        raise RuntimeError("%s failed with %d" % (cmd[0], status))
    return seconds, usage.ru_maxrss, out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--size-mb", type=int, default=1024)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    engine_bin = os.path.join(args.build, "tests", "http", "http_bench_engine")
    if not os.path.exists(engine_bin):
        sys.exit("build the target http_bench_engine first (%s missing)" % engine_bin)

    tmp = tempfile.mkdtemp(prefix="qv-http-bench-")
    nginx = None
    try:
        os.makedirs(os.path.join(tmp, "www"))
        size = args.size_mb << 20
        make_file(os.path.join(tmp, "www", "big.bin"), args.size_mb)
        port = free_port()
        with open(os.path.join(tmp, "nginx.conf"), "w") as f:
            f.write(NGINX_CONF.format(tmp=tmp, port=port))
        nginx = subprocess.Popen(["nginx", "-p", tmp, "-c", os.path.join(tmp, "nginx.conf")])
        url = "http://127.0.0.1:%d/big.bin" % port
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
                break
            except OSError:
                time.sleep(0.05)

        engine_rates, curl_rates, engine_rss, curl_rss = [], [], [], []
        for run in range(args.runs):
            out_dir = os.path.join(tmp, "engine%d" % run)
            _, rss, out = run_measured([engine_bin, url, out_dir])
            result = json.loads(out)
            if result["bytes"] != size:
                raise RuntimeError("engine wrote %d bytes" % result["bytes"])
            engine_rates.append(size / result["seconds"])
            engine_rss.append(rss)
            shutil.rmtree(out_dir)

            out_file = os.path.join(tmp, "curl%d.bin" % run)
            seconds, rss, _ = run_measured(["curl", "-s", "-o", out_file, url])
            if os.path.getsize(out_file) != size:
                raise RuntimeError("curl wrote a short file")
            curl_rates.append(size / seconds)
            curl_rss.append(rss)
            os.remove(out_file)
            print("run %d: engine %.0f MB/s (peak RSS %d kB), curl %.0f MB/s (peak RSS %d kB)"
                  % (run + 1, engine_rates[-1] / 1e6, engine_rss[-1], curl_rates[-1] / 1e6, curl_rss[-1]),
                  flush=True)

        e = statistics.median(engine_rates)
        c = statistics.median(curl_rates)
        print("size: %d MiB, runs: %d" % (args.size_mb, args.runs))
        print("median throughput: engine %.0f MB/s, curl %.0f MB/s, ratio engine/curl %.3f"
              % (e / 1e6, c / 1e6, e / c))
        print("peak RSS: engine %.1f MB, curl %.1f MB" % (max(engine_rss) / 1024, max(curl_rss) / 1024))
    finally:
        if nginx:
            nginx.terminate()
            try:
                nginx.wait(5)
            except subprocess.TimeoutExpired:
                nginx.kill()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
