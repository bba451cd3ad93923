#!/usr/bin/env python3
"""Runs the launcher's whole road against the local link service and file host.

With a display ($DISPLAY set) the launcher opens there for a person to click through; without
one it runs under Xvfb and is clicked through by the end-to-end harness. Either way the demo game
archive is made first, and everything started here is stopped at the end.

Usage: demo_run.py --launcher BUILD/bin/quorval-launcher --cache BUILD/CMakeCache.txt
                   --port PORT --out FOLDER [--headless] [--install-mode 1|2|3|4]
"""
import argparse
import os
import shutil
import signal
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
import qv_e2e  # noqa: E402
import road  # noqa: E402
import world as world_mod  # noqa: E402

NOTICE = "欢迎体验 Quorval 客户端安装器（本地演示）：点“一键开始下载”即可下载并安装演示客户端。"


def demo_config(mode):
    return world_mod.base_config(server_name=NOTICE, install=mode, install_Delete_zip="0")


class HostSession(qv_e2e.Session):
    """A session on the user's own display: no Xvfb of its own."""

    def __enter__(self):
        self.display = _UserDisplay()
        self.x = qv_e2e.X(self.display)
        return self


class _UserDisplay:
    def __init__(self):
        self.name = os.environ["DISPLAY"]
        self.width, self.height = 1024, 768

    def env(self, base=None):
        env = dict(base if base is not None else os.environ)
        return env

    def stop(self):
        pass


def run_on_display(args, out):
    with HostSession(out, "demo") as session:
        world = world_mod.World(session, args.cache, data_kib=args.data_kib, proxied=False,
                                service_port=args.port)
        world.file_rules({"*": {"rate": str(args.rate)}})
        config = demo_config(args.install_mode)
        world.serve(config)
        # The person's own environment and HOME, not the test one.
        launcher = world.session.launcher(args.launcher, os.environ.get("HOME", world.home), None, "launcher",
                                          plain_env=True)
        print("demo: the launcher is open on %s; click “一键开始下载” to download and install." % session.display.name)
        print("demo: close the launcher window to end the demo.")
        code = launcher.proc.popen.wait()
        # It ended itself: leave the game it started (and its notice) running.
        session._procs.remove(launcher.proc)
        install = road.install_dir_of(launcher, config)
        report(install, out, code, session.shots)


def run_headless(args, out):
    with qv_e2e.Session(out, "demo") as session:
        world = world_mod.World(session, args.cache, data_kib=args.data_kib, proxied=False,
                                service_port=args.port)
        world.file_rules({"*": {"rate": str(args.rate)}})
        config = demo_config(args.install_mode)
        world.serve(config)
        launcher = world.start_launcher(args.launcher)
        launcher.wait_main()
        session.shot("startup")
        launcher.answer_box(qv_e2e.CAPTION_INFO, 0, shot="notice")
        session.shot("line-resolved")
        road.press_start(launcher)
        for i in range(4):
            if launcher.box(qv_e2e.CAPTION_INFO) or not launcher.proc.alive():
                break
            session.shot("progress-%d" % (i + 1))
            qv_e2e.time.sleep(1.0)
        code = road.finish_install(launcher, timeout=120.0)
        install = road.install_dir_of(launcher, config)
        faults = world.check_installed(install)
        marker = os.path.join(install, "bin", "game_started.txt")
        road.wait_file(marker, 10.0)
        if faults:
            raise qv_e2e.E2EError("the install is incomplete: " + ", ".join(faults))
        report(install, out, code, session.shots)


def report(install, out, code, shots):
    print()
    print("demo: launcher exit code %s" % code)
    if os.path.isdir(install):
        print("demo: the game was installed in %s" % install)
        marker = os.path.join(install, "bin", "game_started.txt")
        if os.path.exists(marker):
            print("demo: the launcher started it (marker %s)" % marker)
    else:
        print("demo: the game is in the folder chosen in the launcher (sub-folder Quorval)")
    if shots:
        print("demo: screenshots of each step are in %s" % out)
        for s in shots:
            print("  " + os.path.basename(s))


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--launcher", required=True)
    ap.add_argument("--cache", required=True, help="CMakeCache.txt of the launcher's build")
    ap.add_argument("--port", type=int, required=True, help="port of the launcher's built-in service address")
    ap.add_argument("--out", required=True)
    ap.add_argument("--headless", action="store_true")
    ap.add_argument("--install-mode", default="1", choices=["1", "2", "3", "4"])
    ap.add_argument("--data-kib", type=int, default=3072)
    ap.add_argument("--rate", type=int, default=200 * 1024,
                    help="bytes per second of each connection to the file host")
    args = ap.parse_args(argv)
    out = os.path.abspath(args.out)
    if os.path.exists(out):
        shutil.rmtree(out)
    os.makedirs(out)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        if args.headless or not os.environ.get("DISPLAY"):
            run_headless(args, out)
        else:
            run_on_display(args, out)
    except qv_e2e.E2EError as exc:
        print("demo: FAILED: %s" % exc, file=sys.stderr)
        print("demo: logs and screenshots are in %s" % out, file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
