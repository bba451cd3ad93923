#!/usr/bin/env python3
"""The shipped launcher started without a display it can reach: no graphical session at all
(no DISPLAY, no WAYLAND_DISPLAY, no QT_QPA_PLATFORM), or display settings that name nothing
reachable (a DISPLAY with no X server, QT_QPA_PLATFORM=xcb alone, WAYLAND_DISPLAY alone). Each
case: exit code 1, one line on standard error that says a graphical session is needed (and, for
a display that is set, names it), and nothing written beside the program.

A platform plugin that cannot be loaded (QT_QPA_PLATFORM names none there is, or a library the
xcb plugin needs is broken), with a running X server or none: exit code 1, nothing written, one
failure line that names the plugin that could not be loaded instead of blaming the display, and
Qt's own qt.qpa lines passed on beside it.

usage: no_display.py LAUNCHER
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.environ.get("QV_TOOLS_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "tools")), "e2e"))
import qv_e2e  # noqa: E402

DISPLAY_VARIABLES = ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")
FAILURE = "quorval.failure: "
# A library that only Qt's xcb platform plugin needs (the launcher itself does not).
XCB_PLUGIN_LIBRARY = "libxcb-icccm.so.4"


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


def cases(x_server, broken_libraries):
    """(what, variables to set, texts the one failure line must hold, whether Qt's qt.qpa lines
    come with it)."""
    unreachable = free_display()
    nosuch = 'the Qt platform plugin "nosuch" could not be loaded'
    return [
        ("nothing set", {}, ["graphical session"], False),
        ("set but empty", {"DISPLAY": "", "WAYLAND_DISPLAY": ""}, ["graphical session"], False),
        ("DISPLAY with no X server", {"DISPLAY": unreachable}, ["graphical session", "DISPLAY=" + unreachable], False),
        ("QT_QPA_PLATFORM=xcb alone", {"QT_QPA_PLATFORM": "xcb"}, ["graphical session", "QT_QPA_PLATFORM=xcb"], False),
        ("WAYLAND_DISPLAY alone", {"WAYLAND_DISPLAY": "nowhere"}, ["graphical session", "WAYLAND_DISPLAY=nowhere"],
         False),
        ("QT_QPA_PLATFORM=nosuch alone", {"QT_QPA_PLATFORM": "nosuch"}, [nosuch, "QT_QPA_PLATFORM=nosuch"], True),
        ("QT_QPA_PLATFORM=nosuch with a running X server", {"QT_QPA_PLATFORM": "nosuch", "DISPLAY": x_server},
         [nosuch, "DISPLAY=" + x_server], True),
        ("a broken %s with a running X server" % XCB_PLUGIN_LIBRARY,
         {"DISPLAY": x_server, "LD_LIBRARY_PATH": broken_libraries},
         ['the Qt platform plugin "xcb" could not be loaded', "DISPLAY=" + x_server], True),
    ]


def check_case(exe, program_dir, env, what, display, texts, with_qt_lines):
    """The faults of one case."""
    faults = []
    done = subprocess.run([exe], cwd=program_dir, env=dict(env, **display), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60, check=False)
    err = done.stderr.decode("utf-8", "replace")
    lines = [line for line in err.splitlines() if line.strip()]
    failures = [line for line in lines if line.startswith(FAILURE)]
    others = [line for line in lines if not line.startswith(FAILURE)]
    if done.returncode != 1:
        faults.append("%s: exit code %s instead of 1" % (what, done.returncode))
    if len(failures) != 1 or not all(text in failures[0] for text in texts):
        faults.append("%s: not one failure line holding %s: %r" % (what, texts, err))
    elif with_qt_lines and "reach the display" in failures[0]:
        faults.append("%s: a plugin that could not be loaded is blamed on the display: %r" % (what, failures[0]))
    if with_qt_lines and (not others or not all(line.startswith("qt.qpa.") for line in others)):
        faults.append("%s: Qt's qt.qpa lines are not passed on (and nothing else): %r" % (what, err))
    if not with_qt_lines and others:
        faults.append("%s: more than the one failure line: %r" % (what, err))
    if done.stdout:
        faults.append("%s: wrote to standard output: %r" % (what, done.stdout[:200]))
    left = sorted(os.listdir(program_dir))
    if left != [os.path.basename(exe)]:
        faults.append("%s: written beside the program: %s" % (what, left))
    print("%s: exit %s, %r" % (what, done.returncode, lines))
    return faults


def main(argv):
    launcher = argv[1]
    faults = []
    with tempfile.TemporaryDirectory() as work:
        program_dir = os.path.join(work, "program")
        home = os.path.join(work, "home")
        broken = os.path.join(work, "broken-libraries")
        for folder in (program_dir, home, broken):
            os.makedirs(folder)
        # An empty file where the library should be: the dynamic loader refuses it.
        open(os.path.join(broken, XCB_PLUGIN_LIBRARY), "wb").close()
        exe = os.path.join(program_dir, os.path.basename(launcher))
        shutil.copy2(launcher, exe)
        env = {k: v for k, v in os.environ.items() if k not in DISPLAY_VARIABLES + ("XDG_SESSION_TYPE",)}
        env["HOME"] = home
        display = qv_e2e.Display(os.path.join(work, "xvfb.log"))
        try:
            for what, variables, texts, with_qt_lines in cases(display.name, broken):
                faults += check_case(exe, program_dir, env, what, variables, texts, with_qt_lines)
        finally:
            display.stop()
    if faults:
        print("\n".join(faults))
        return 1
    print("no reachable display or no loadable platform plugin: exit 1 with one failure line, nothing written")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
