#!/usr/bin/env python3
"""Whole-job benchmark (not a test): a ~1 GB password-protected game archive on a local nginx,
installed by the shipped launcher (install mode "1", Start pressed by the benchmark) against
`aria2c` with the launcher's options for that line followed by `7z x` with the password.

  python3 tools/bench/whole_job_bench.py [--build build] [--launcher EXE --cache CMakeCache.txt]
        [--size-mb 1024] [--runs 7] [--work /tmp/qv-bench-game] [--out DIR]

The launcher runs under Xvfb with the end-to-end harness (tools/e2e): its link service answers the
configuration (line 1 "Quark", which downloads with aria2 at 32 connections per server, split 256,
min split size 1M) and resolves the line to the archive on nginx. The launcher's job runs from the
click on Start that took effect to the X server mapping the install-finished message box (a libX11
client listening on the root window); its peak memory is the process's high-water mark (VmHWM) read
just before that box is answered. The reference runs aria2c (private aria2 build, the wrapper's
options) then `7z x`, timed from the first process's start to the second's exit; its peak is the
larger of the two processes' own ru_maxrss. Order alternating run by run. Last lines:
`ratio whole_job <launcher / aria2c + 7z x>` (target <= 1.0) and
`ratio whole_job_peak_memory <launcher / larger of aria2c, 7z x>`, each followed by
`range <low>-<high>`, the range of the per-run ratios (run i of one side over run i of the other).
"""
import argparse
import os
import shutil
import sys
import tempfile
import time

import bench_common as bc
import aria2_bench
import startup_bench

sys.path.insert(0, os.path.join(bc.ROOT, "tools", "e2e"))
import qv_e2e  # noqa: E402
import road  # noqa: E402
from qv_e2e import CAPTION_INFO  # noqa: E402
from world import ARCHIVE_NAME, World, base_config  # noqa: E402

REFERER = "https://pan.quark.example/"
COOKIE = "__pus=demo-cookie"


def peak_of(pid):
    """The process's peak resident memory in MiB (VmHWM)."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def launcher_run(session, world, exe, cfg, watcher, unpacked):
    program = os.path.join(session.out_dir, "program")
    for leftover in ("Quorval", "TandorTemp", "Vq7z.dll"):
        path = os.path.join(program, leftover)
        if os.path.isdir(path):
            shutil.rmtree(path)
        elif os.path.exists(path):
            os.remove(path)
    launcher = world.start_launcher(exe)
    road.wait_ready_option1(world, launcher, shot=False)
    clicks = []
    plain_click = launcher.click_control

    def timed_click(name):
        clicks.append(time.monotonic())
        plain_click(name)
    launcher.click_control = timed_click
    watcher.drain()
    how = road.press_start(launcher, shot_label=None)
    if how != "taken":
        raise qv_e2e.E2EError("the launcher showed a box instead of starting; see %s" % launcher.log_path)
    started = clicks[-1]
    names = {}

    def is_box(window):
        names[window] = launcher.x.name(window)
        return names[window] == CAPTION_INFO
    seen = watcher.wait_map(timeout=900.0, alive=launcher.proc.alive, accept=is_box)
    if seen is None:
        raise qv_e2e.E2EError("no install-finished box; see %s" % launcher.log_path)
    seconds = seen[0] - started
    peak = peak_of(launcher.proc.pid)
    install = os.path.join(program, "Quorval")
    # The started game leaves its marker file beside itself.
    got = bc.tree_bytes(install, skip=("game_started.txt",))
    if got != unpacked:
        raise qv_e2e.E2EError("the launcher installed %d bytes instead of %d" % (got, unpacked))
    code = road.finish_install(launcher, shot=None)
    if code != 0:
        raise qv_e2e.E2EError("the launcher ended with %s" % code)
    session._procs.remove(launcher.proc)
    launcher.proc.stop()
    return seconds, peak


def reference_run(work, url, aria2c, env, unpacked):
    dl = os.path.join(work, "ref-download")
    install = os.path.join(work, "ref-install")
    shutil.rmtree(dl, ignore_errors=True)
    shutil.rmtree(install, ignore_errors=True)
    os.makedirs(dl)
    download = [aria2c] + ["--%s=%s" % kv for kv in aria2_bench.GLOBAL_OPTIONS] + [
        "--dir=" + dl, "--out=" + ARCHIVE_NAME, "--header=Referer: " + REFERER, "--header=Cookie: " + COOKIE,
        "--continue=true", "--file-allocation=falloc", "--max-download-limit=0",
        "--max-connection-per-server=32", "--split=256", "--min-split-size=1M",
        "--console-log-level=error", "--summary-interval=0", "--download-result=hide", "--quiet=true", url]
    extract = ["7z", "x", "-bd", "-y", "-p" + bc.GAME_PASSWORD, "-o" + install, os.path.join(dl, ARCHIVE_NAME)]
    started = time.monotonic()
    a = bc.run_measured(download, env=env)
    if a.code != 0:
        sys.exit("aria2c failed (%s): %s" % (a.code, a.stderr.decode(errors="replace")[-2000:]))
    x = bc.run_measured(extract, env=env)
    seconds = time.monotonic() - started
    if x.code != 0:
        sys.exit("7z x failed (%s): %s" % (x.code, x.stderr.decode(errors="replace")[-2000:]))
    if bc.tree_bytes(install) != unpacked:
        sys.exit("7z x extracted a different amount")
    shutil.rmtree(dl)
    shutil.rmtree(install)
    return seconds, max(a.peak_mib, x.peak_mib), a.seconds, x.seconds


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(bc.ROOT, "build"))
    ap.add_argument("--launcher")
    ap.add_argument("--cache")
    ap.add_argument("--size-mb", type=int, default=1024)
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--work", default="/tmp/qv-bench-game", help="where the game archive is made and kept")
    ap.add_argument("--reference", default=aria2_bench.default_reference(), help="aria2c to compare with")
    ap.add_argument("--out", help="session folder (default: a temporary folder, removed at the end)")
    args = ap.parse_args()
    if not os.access(args.reference, os.X_OK):
        sys.exit("reference tool %s not found" % args.reference)

    launcher, cache = startup_bench.ensure_launcher(args)
    archive, unpacked = bc.game_archive(args.work, args.size_mb)
    out = args.out or tempfile.mkdtemp(prefix="qv-whole-job-bench-")
    nginx = None
    try:
        www = os.path.join(out, "www")
        os.makedirs(www, exist_ok=True)
        served = os.path.join(www, ARCHIVE_NAME)
        if not os.path.exists(served):
            os.link(archive, served)
        os.chmod(out, 0o755)
        os.chmod(www, 0o755)
        nginx = bc.Nginx(www, os.path.join(out, "nginx"), workers=2)
        url = nginx.url(ARCHIVE_NAME)
        print("archive %.1f MiB (unpacked %.1f MiB) at %s" % (os.path.getsize(archive) / 2**20, unpacked / 2**20,
                                                              url), flush=True)
        with qv_e2e.Session(os.path.join(out, "session")) as session:
            world = World(session, cache)
            world.file_url = url
            cfg = base_config(install="1", install_password=bc.GAME_PASSWORD)
            world.serve(cfg)
            program = os.path.join(session.out_dir, "program")
            os.makedirs(program, exist_ok=True)
            exe = os.path.join(program, os.path.basename(launcher))
            shutil.copy2(launcher, exe)  # copied once, before any timing
            ref_env = dict(os.environ, HOME=os.path.join(out, "ref-home"))
            for var in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
                ref_env.pop(var, None)
            os.makedirs(ref_env["HOME"], exist_ok=True)
            watcher = bc.MapWatcher(session.display.name)
            results = {"launcher": [], "reference": []}
            for run in range(args.runs):
                order = ["launcher", "reference"] if run % 2 == 0 else ["reference", "launcher"]
                for name in order:
                    if name == "launcher":
                        seconds, peak = launcher_run(session, world, exe, cfg, watcher, unpacked)
                        print("run %d launcher           %6.2f s  peak %7.1f MiB" % (run + 1, seconds, peak),
                              flush=True)
                    else:
                        seconds, peak, a, x = reference_run(out, url, args.reference, ref_env, unpacked)
                        print("run %d aria2c + 7z x      %6.2f s  (%.2f + %.2f)  peak %7.1f MiB"
                              % (run + 1, seconds, a, x, peak), flush=True)
                    results[name].append((seconds, peak))
            watcher.close()
        lt = bc.median([r[0] for r in results["launcher"]])
        rt = bc.median([r[0] for r in results["reference"]])
        lm = bc.median([r[1] for r in results["launcher"]])
        rm = bc.median([r[1] for r in results["reference"]])
        print("median of %d: launcher %.2f s (peak %.1f MiB), aria2c + 7z x %.2f s (peak %.1f MiB); "
              "target: launcher <= 1.0 x" % (args.runs, lt, lm, rt, rm))
        launcher, reference = results["launcher"], results["reference"]
        bc.print_ratios([("whole_job", lt / rt, bc.paired_ratios([r[0] for r in launcher], [r[0] for r in reference])),
                         ("whole_job_peak_memory", lm / rm,
                          bc.paired_ratios([r[1] for r in launcher], [r[1] for r in reference]))])
    finally:
        if nginx:
            nginx.stop()
        if not args.out:
            shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    main()
