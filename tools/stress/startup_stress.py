#!/usr/bin/env python3
"""Start-up stress run (a tool, not a test): starts the launcher many times on an Xvfb of its own
while a CPU burner runs on every core, waits for each start's main window to be mapped (or for
the process to end), kills it, and counts the starts whose standard error holds Qt's warning that
the application object was not made on Qt's main thread. Expected: 0.

  nice -n 19 python3 tools/stress/startup_stress.py [--build build] [--runs 500] [--burners N]
                                                    [--launcher EXE --cache CMakeCache.txt] [--out DIR]

The launcher is the end-to-end copy (BUILD/e2e-launcher, built when missing) with the local link
service and file host of the end-to-end harness, as in tools/bench/startup_bench.py. The logs of
starts that printed the warning, showed no window or ended on their own are kept in --out.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "bench"))
import bench_common as bc  # noqa: E402
import startup_bench  # noqa: E402  (the launcher build and its environment)

sys.path.insert(0, os.path.join(bc.ROOT, "tools", "e2e"))
import qv_e2e  # noqa: E402
from world import World, base_config  # noqa: E402

WARNING = b"not created in the main() thread"
WINDOW = startup_bench.WINDOW


def start_burners(count):
    """One busy process per core, each in a process group of its own."""
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"], stdin=subprocess.DEVNULL,
                             start_new_session=True) for _ in range(count)]


def stop(procs):
    for proc in procs:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    for proc in procs:
        proc.wait()


def one_start(watcher, exe, env, cwd, log):
    """(window seen, exit code when it ended before being killed, stderr bytes)."""
    watcher.drain()
    with open(log, "wb") as err:
        proc = subprocess.Popen([exe], env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=err, start_new_session=True)
    try:
        seen = watcher.wait_map(size=WINDOW, timeout=60.0, alive=lambda: proc.poll() is None)
    finally:
        ended = proc.poll()
        stop([proc])
    with open(log, "rb") as f:
        return seen is not None, ended, f.read()


def main():
    ap = argparse.ArgumentParser()
    startup_bench.add_launcher_arguments(ap)
    ap.add_argument("--runs", type=int, default=500)
    ap.add_argument("--burners", type=int, default=os.cpu_count() or 1, help="busy processes (default: one per core)")
    ap.add_argument("--out", help="folder for the kept logs (default: a temporary folder, kept when a start failed)")
    args = ap.parse_args()

    launcher, cache = startup_bench.ensure_launcher(args)
    out = args.out or tempfile.mkdtemp(prefix="qv-startup-stress-")
    kept = []
    warned = no_window = 0
    started = time.monotonic()
    burners = []
    try:
        with qv_e2e.Session(os.path.join(out, "session")) as session:
            world = World(session, cache)
            world.serve(base_config())
            program = os.path.join(session.out_dir, "program")
            os.makedirs(program, exist_ok=True)
            exe = os.path.join(program, os.path.basename(launcher))
            shutil.copy2(launcher, exe)
            env = startup_bench.launcher_env(session, world, world.home)
            watcher = bc.MapWatcher(session.display.name)
            burners = start_burners(args.burners)
            print("launcher %s, %d starts, %d burners" % (launcher, args.runs, len(burners)), flush=True)
            log = os.path.join(out, "start.log")
            for run in range(1, args.runs + 1):
                seen, ended, err = one_start(watcher, exe, env, program, log)
                faults = []
                if WARNING in err:
                    warned += 1
                    faults.append("warning")
                if not seen:
                    no_window += 1
                    faults.append("no window (exit %s)" % ended)
                if faults:
                    keep = os.path.join(out, "start-%d.log" % run)
                    shutil.copy(log, keep)
                    kept.append(keep)
                    print("start %d: %s; log %s" % (run, ", ".join(faults), keep), flush=True)
                if run % 50 == 0:
                    print("%d starts, %d warnings, %d without window, %.0f s" %
                          (run, warned, no_window, time.monotonic() - started), flush=True)
            watcher.close()
    finally:
        stop(burners)
        if not args.out and not kept:
            shutil.rmtree(out, ignore_errors=True)
    print("starts %d, warnings %d (expected 0), without window %d, %.0f s" %
          (args.runs, warned, no_window, time.monotonic() - started))
    return 0 if warned == 0 and no_window == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
