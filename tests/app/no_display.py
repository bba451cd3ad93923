#!/usr/bin/env python3
"""The shipped launcher started without a graphical session (no DISPLAY, no WAYLAND_DISPLAY,
no QT_QPA_PLATFORM): exit code 1, one line on standard error that says a graphical session is
needed, and nothing written beside the program.

usage: no_display.py LAUNCHER
"""
import os
import shutil
import subprocess
import sys
import tempfile


def main(argv):
    launcher = argv[1]
    with tempfile.TemporaryDirectory() as work:
        program_dir = os.path.join(work, "program")
        home = os.path.join(work, "home")
        os.makedirs(program_dir)
        os.makedirs(home)
        exe = os.path.join(program_dir, os.path.basename(launcher))
        shutil.copy2(launcher, exe)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        env["HOME"] = home
        faults = []
        for display in ("", None):  # set but empty, and not set at all
            run_env = dict(env)
            if display is not None:
                run_env["DISPLAY"] = run_env["WAYLAND_DISPLAY"] = display
            done = subprocess.run([exe], cwd=program_dir, env=run_env, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=60, check=False)
            err = done.stderr.decode("utf-8", "replace")
            lines = [line for line in err.splitlines() if line.strip()]
            if done.returncode != 1:
                faults.append("exit code %s instead of 1" % done.returncode)
            if len(lines) != 1 or "graphical session" not in lines[0]:
                faults.append("standard error is not the one line about the graphical session: %r" % err)
            if done.stdout:
                faults.append("wrote to standard output: %r" % done.stdout[:200])
            left = sorted(os.listdir(program_dir))
            if left != [os.path.basename(exe)]:
                faults.append("written beside the program: %s" % left)
        if faults:
            print("\n".join(faults))
            return 1
    print("no display: exit 1 with one line, nothing written")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
