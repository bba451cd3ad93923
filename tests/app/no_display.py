#!/usr/bin/env python3
"""The shipped launcher started without a display it can reach: no graphical session at all
(no DISPLAY, no WAYLAND_DISPLAY, no QT_QPA_PLATFORM), or display settings that name nothing
reachable (a DISPLAY with no X server, QT_QPA_PLATFORM=xcb alone, WAYLAND_DISPLAY alone). Each
case: exit code 1, one line on standard error that says a graphical session is needed (and, for
a display that is set, names it), and nothing written beside the program.

usage: no_display.py LAUNCHER
"""
import os
import shutil
import subprocess
import sys
import tempfile

DISPLAY_VARIABLES = ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")


def x_server_listens(number):
    """True when an X server may answer on display :number (socket file, lock or abstract socket)."""
    if os.path.exists("/tmp/.X11-unix/X%d" % number) or os.path.exists("/tmp/.X%d-lock" % number):
        return True
    try:
        with open("/proc/net/unix") as f:
            return any(line.rstrip().endswith("@/tmp/.X11-unix/X%d" % number) for line in f)
    except OSError:
        return False


def free_display():
    for number in range(177, 1000):
        if not x_server_listens(number):
            return ":%d" % number
    raise RuntimeError("no free X display number")


def cases():
    """(what, display variables to set, texts the one line must hold)."""
    unreachable = free_display()
    return [
        ("nothing set", {}, ["graphical session"]),
        ("set but empty", {"DISPLAY": "", "WAYLAND_DISPLAY": ""}, ["graphical session"]),
        ("DISPLAY with no X server", {"DISPLAY": unreachable}, ["graphical session", "DISPLAY=" + unreachable]),
        ("QT_QPA_PLATFORM=xcb alone", {"QT_QPA_PLATFORM": "xcb"}, ["graphical session", "QT_QPA_PLATFORM=xcb"]),
        ("WAYLAND_DISPLAY alone", {"WAYLAND_DISPLAY": "nowhere"}, ["graphical session", "WAYLAND_DISPLAY=nowhere"]),
    ]


def main(argv):
    launcher = argv[1]
    faults = []
    with tempfile.TemporaryDirectory() as work:
        program_dir = os.path.join(work, "program")
        home = os.path.join(work, "home")
        os.makedirs(program_dir)
        os.makedirs(home)
        exe = os.path.join(program_dir, os.path.basename(launcher))
        shutil.copy2(launcher, exe)
        env = {k: v for k, v in os.environ.items() if k not in DISPLAY_VARIABLES + ("XDG_SESSION_TYPE",)}
        env["HOME"] = home
        for what, display, texts in cases():
            run_env = dict(env, **display)
            done = subprocess.run([exe], cwd=program_dir, env=run_env, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=60, check=False)
            err = done.stderr.decode("utf-8", "replace")
            lines = [line for line in err.splitlines() if line.strip()]
            if done.returncode != 1:
                faults.append("%s: exit code %s instead of 1" % (what, done.returncode))
            if len(lines) != 1 or not all(text in lines[0] for text in texts):
                faults.append("%s: standard error is not one line holding %s: %r" % (what, texts, err))
            if done.stdout:
                faults.append("%s: wrote to standard output: %r" % (what, done.stdout[:200]))
            left = sorted(os.listdir(program_dir))
            if left != [os.path.basename(exe)]:
                faults.append("%s: written beside the program: %s" % (what, left))
            print("%s: exit %s, %r" % (what, done.returncode, lines[0] if lines else ""))
    if faults:
        print("\n".join(faults))
        return 1
    print("no reachable display: exit 1 with one line, nothing written")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
