#!/usr/bin/env python3
"""Builds the shipped launcher for the end-to-end tests.

The service address is a build setting, so the tests need a launcher of their own: the same
sources and the same settings as the build that runs the tests (read from its CMake cache,
never printed), with the service address set to a host that does not exist and short limits for
requests that get no answer. The tests reach their local link service through the HTTP proxy that
the launcher's environment names.

Usage: build_launcher.py --source SRC --parent-cache BUILD/CMakeCache.txt --build DIR
"""
import argparse
import os
import subprocess
import sys

E2E_SERVICE_BASE_URL = "http://quorval-links.test"
# Short request limits, so a link service that never answers is given up within seconds.
E2E_SHORT_LIMITS = {"QV_WEB_CONNECT_LIMIT_MS": "3000", "QV_WEB_STALL_LIMIT_MS": "4000"}
COPIED = ("CMAKE_BUILD_TYPE", "QV_SANITIZE", "CMAKE_C_COMPILER", "CMAKE_CXX_COMPILER",
          "CMAKE_C_COMPILER_LAUNCHER", "CMAKE_CXX_COMPILER_LAUNCHER")


def cache_entries(path):
    entries = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith(("#", "//")) or "=" not in line or ":" not in line.split("=", 1)[0]:
                continue
            head, value = line.split("=", 1)
            name, kind = head.split(":", 1)
            entries[name] = (kind, value)
    return entries


def cmake_quote(value):
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"').replace("$", "\\$") + '"'


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--parent-cache", required=True)
    ap.add_argument("--build", required=True)
    args = ap.parse_args(argv)

    parent = cache_entries(args.parent_cache)
    os.makedirs(args.build, exist_ok=True)
    # The settings travel in an initial-cache file, so no secret appears on a command line.
    init = os.path.join(args.build, "e2e-settings.cmake")
    with open(init + ".tmp", "w", encoding="utf-8") as f:
        for name, (kind, value) in sorted(parent.items()):
            if (name.startswith("QV_") or name in COPIED) and kind in ("STRING", "FILEPATH", "PATH", "BOOL"):
                if name == "QV_SERVICE_BASE_URL" or name in E2E_SHORT_LIMITS:
                    continue
                f.write("set(%s %s CACHE %s \"\" FORCE)\n" % (name, cmake_quote(value), kind))
        f.write("set(QV_SERVICE_BASE_URL %s CACHE STRING \"\" FORCE)\n" % cmake_quote(E2E_SERVICE_BASE_URL))
        for name, value in sorted(E2E_SHORT_LIMITS.items()):
            f.write("set(%s %s CACHE STRING \"\" FORCE)\n" % (name, cmake_quote(value)))
        f.write("set(QV_E2E_INNER_BUILD ON CACHE BOOL \"\" FORCE)\n")
    os.chmod(init + ".tmp", 0o600)
    os.replace(init + ".tmp", init)

    jobs = min(4, os.cpu_count() or 2)
    steps = [
        ["cmake", "-S", args.source, "-B", args.build, "-G", "Ninja", "-C", init],
        ["cmake", "--build", args.build, "--target", "quorval-launcher", "-j", str(jobs)],
    ]
    for step in steps:
        done = subprocess.run(step, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
        if done.returncode != 0:
            sys.stdout.write(done.stdout.decode(errors="replace")[-20000:])
            print("e2e launcher build failed: %s" % " ".join(step[:4]))
            return 1
    print("e2e launcher: %s" % os.path.join(args.build, "bin", "quorval-launcher"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
