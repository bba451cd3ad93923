#!/usr/bin/env python3
"""Start-up benchmark (not a test): time from the launcher's process start to its window being
mapped, against a minimal Qt 6 Widgets program that shows one frameless window of the same size.

  python3 tools/bench/startup_bench.py [--build build] [--launcher EXE --cache CMakeCache.txt]
                                       [--runs 10] [--out DIR]

Both run under one Xvfb of the benchmark's own (tools/e2e's Session) with the same environment; the
launcher gets the local link service and file host of the end-to-end harness, as in the end-to-end
tests (default: the launcher the e2e fixture builds in BUILD/e2e-launcher; it is built when missing).
The minimal program is built by the benchmark with CMake in --out. The end of a run is the X
server's MapNotify for a 720x506 top-level window, read by a libX11 client that listens on the root
window from before the process starts (no polling). One untimed warm-up each, then --runs runs, the
order rotating. A third program, the minimal window linked with every library the launcher needs
(its DT_NEEDED entries, loaded and relocated at start whether used or not), shows what loading them
alone costs. Last lines: `ratio startup <launcher median / minimal median>`,
`ratio startup_libraries_only <that third program's median / minimal median>` and
`ratio startup_same_libraries <launcher median / that third program's median>` (target <= 1.5: the
launcher against a window that loads the same libraries), each followed by `range <low>-<high>`, the
range of the per-run ratios (run i of one side over run i of the other).
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import bench_common as bc

sys.path.insert(0, os.path.join(bc.ROOT, "tools", "e2e"))
import qv_e2e  # noqa: E402
from world import World, base_config  # noqa: E402

WINDOW = (720, 506)

MINIMAL_SOURCE = r"""
#include <QApplication>
#include <QWidget>
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window(nullptr, Qt::FramelessWindowHint);
  window.setFixedSize(%d, %d);
  window.show();
  return app.exec();
}
""" % WINDOW

MINIMAL_CMAKE = """cmake_minimum_required(VERSION 3.16)
project(qv_minimal_window CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_executable(minimal_window main.cpp)
target_link_libraries(minimal_window PRIVATE Qt6::Widgets)
"""


def needed_libraries(exe):
    """The launcher's DT_NEEDED sonames and its run path."""
    dynamic = subprocess.run(["readelf", "-dW", exe], stdout=subprocess.PIPE, check=True).stdout.decode()
    needed, runpath = [], []
    for line in dynamic.splitlines():
        if "(NEEDED)" in line:
            needed.append(line.split("[", 1)[1].rstrip("]"))
        elif "(RUNPATH)" in line or "(RPATH)" in line:
            runpath += [d for d in line.split("[", 1)[1].rstrip("]").split(":") if d]
    return needed, runpath


def minimal_cmake_with(exe):
    needed, runpath = needed_libraries(exe)
    dirs = " ".join('"%s"' % d for d in runpath)
    return MINIMAL_CMAKE + """target_link_options(minimal_window PRIVATE -Wl,--no-as-needed)
target_link_directories(minimal_window PRIVATE %s)
target_link_libraries(minimal_window PRIVATE %s)
set_target_properties(minimal_window PROPERTIES BUILD_RPATH "%s")
""" % (dirs, " ".join("-l:" + n for n in needed), ";".join(runpath))


def build_minimal(folder, build_type, cmake_text=MINIMAL_CMAKE):
    src = os.path.join(folder, "src")
    os.makedirs(src, exist_ok=True)
    with open(os.path.join(src, "main.cpp"), "w") as f:
        f.write(MINIMAL_SOURCE)
    with open(os.path.join(src, "CMakeLists.txt"), "w") as f:
        f.write(cmake_text)
    out = os.path.join(folder, "build")
    for step in (["cmake", "-S", src, "-B", out, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=" + build_type],
                 ["cmake", "--build", out]):
        done = subprocess.run(step, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
        if done.returncode != 0:
            sys.exit("building the minimal window failed:\n" + done.stdout.decode(errors="replace")[-4000:])
    return os.path.join(out, "minimal_window")


def add_launcher_arguments(ap):
    """--build, --launcher and --cache: which launcher ensure_launcher gives."""
    ap.add_argument("--build", default=os.path.join(bc.ROOT, "build"))
    ap.add_argument("--launcher", help="launcher executable (default: BUILD/e2e-launcher/bin/quorval-launcher)")
    ap.add_argument("--cache", help="CMakeCache.txt of the launcher's build (token settings)")


def ensure_launcher(args):
    """The e2e launcher of the build (its service address reaches the local link service)."""
    build = os.path.abspath(args.build)
    launcher = args.launcher or os.path.join(build, "e2e-launcher", "bin", "quorval-launcher")
    cache = args.cache or os.path.join(build, "e2e-launcher", "CMakeCache.txt")
    if not args.launcher:
        # Brings the e2e launcher up to date with the sources (quick when nothing changed).
        done = subprocess.run([sys.executable, os.path.join(bc.ROOT, "tests", "e2e", "build_launcher.py"),
                               "--source", bc.ROOT, "--parent-cache", os.path.join(build, "CMakeCache.txt"),
                               "--build", os.path.join(build, "e2e-launcher")],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
        if done.returncode != 0:
            sys.exit("building the e2e launcher failed:\n" + done.stdout.decode(errors="replace")[-4000:])
    return launcher, cache


def cache_value(cache, name, default):
    with open(cache, encoding="utf-8") as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.rstrip("\n").split("=", 1)[1] or default
    return default


def launcher_env(session, world, home):
    env = session.display.env()
    env.update(qv_e2e.Launcher._test_env(session, home))
    for var in ("https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "http_proxy", "HTTP_PROXY"):
        env.pop(var, None)
    env.update(world.launcher_env())
    env["no_proxy"] = env["NO_PROXY"] = "127.0.0.1,localhost"
    return env


def time_to_map(watcher, argv, env, cwd, log):
    watcher.drain()
    with open(log, "ab") as out:
        started = time.monotonic()
        proc = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                start_new_session=True)
    try:
        seen = watcher.wait_map(size=WINDOW, timeout=60.0, alive=lambda: proc.poll() is None)
    finally:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()
    if seen is None:
        sys.exit("%s showed no %dx%d window; see %s" % (argv[0], WINDOW[0], WINDOW[1], log))
    return seen[0] - started


def main():
    ap = argparse.ArgumentParser()
    add_launcher_arguments(ap)
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--out", help="work folder (default: a temporary folder, removed at the end)")
    args = ap.parse_args()

    launcher, cache = ensure_launcher(args)
    out = args.out or tempfile.mkdtemp(prefix="qv-startup-bench-")
    try:
        build_type = cache_value(cache, "CMAKE_BUILD_TYPE", "Release")
        minimal = build_minimal(os.path.join(out, "minimal"), build_type)
        with_libraries = build_minimal(os.path.join(out, "with-libraries"), build_type, minimal_cmake_with(launcher))
        with qv_e2e.Session(os.path.join(out, "session")) as session:
            world = World(session, cache)
            world.serve(base_config())
            home = world.home
            program = os.path.join(session.out_dir, "program")
            os.makedirs(program, exist_ok=True)
            exe = os.path.join(program, os.path.basename(launcher))
            shutil.copy2(launcher, exe)
            env = launcher_env(session, world, home)
            sides = {"launcher": ([exe], program), "minimal": ([minimal], os.path.dirname(minimal)),
                     "libs": ([with_libraries], os.path.dirname(with_libraries))}
            print("launcher %s (%.1f MiB), minimal %s" % (launcher, os.path.getsize(launcher) / 2**20, minimal),
                  flush=True)
            watcher = bc.MapWatcher(session.display.name)
            times = {k: [] for k in sides}
            for run in range(args.runs + 1):
                names = list(sides)
                order = names[run % 3:] + names[:run % 3]
                for name in order:
                    argv, cwd = sides[name]
                    seconds = time_to_map(watcher, argv, env, cwd, os.path.join(session.out_dir, name + ".log"))
                    if run == 0:
                        print("warm-up %-8s %.3f s" % (name, seconds), flush=True)
                    else:
                        times[name].append(seconds)
                        print("run %d %-8s %.3f s" % (run, name, seconds), flush=True)
            watcher.close()
        la, mi, li = (bc.median(times[k]) for k in ("launcher", "minimal", "libs"))
        print("median of %d: launcher %.3f s, minimal Qt window %.3f s, minimal window with the launcher's "
              "libraries %.3f s (target: launcher <= 1.5 x minimal window with the launcher's libraries)"
              % (args.runs, la, mi, li))
        bc.print_ratios([("startup", la / mi, bc.paired_ratios(times["launcher"], times["minimal"])),
                         ("startup_libraries_only", li / mi, bc.paired_ratios(times["libs"], times["minimal"])),
                         ("startup_same_libraries", la / li, bc.paired_ratios(times["launcher"], times["libs"]))])
    finally:
        if not args.out:
            shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    main()
