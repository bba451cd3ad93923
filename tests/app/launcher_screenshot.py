#!/usr/bin/env python3
"""Runs the shipped launcher on its own Xvfb display, finds its window by its title, checks
that the window is frameless at 720 x 506, centred, and shows the background picture appended
to the executable, and saves a screenshot (launcher-start.png in the output folder). The
program without its tail opens the same window with no background (program-without-tail.png).

usage: launcher_screenshot.py LAUNCHER PROGRAM BACKGROUND_PNG OUT_DIR
"""
import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.environ.get("QV_TOOLS_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "tools")), "e2e"))
import qv_e2e  # noqa: E402
import xwd_png  # noqa: E402

TITLE = "Quorval客户端安装"
# What a sanitizer writes when it reports (sanitizer builds: the launcher's log must hold none).
SANITIZER_REPORT = re.compile(r"(WARNING|ERROR|FATAL): \w*Sanitizer|: runtime error: ")


def read_png_rgb(path):
    """Pixels of an 8-bit RGB PNG (what the build draws) as rows of bytes."""
    width, height, channels, rows = xwd_png.read_png(path)
    assert channels == 3, "expected 8-bit RGB"
    return width, height, rows


def background_match(shot_rows, pic_rows, wx, wy):
    """(matching, checked) sample points of an area that no control covers."""
    checked = matching = 0
    for y in range(60, 300, 7):
        for xx in range(20, 600, 11):
            got = shot_rows[wy + y][3 * (wx + xx):3 * (wx + xx) + 3]
            want = pic_rows[y][3 * xx:3 * xx + 3]
            checked += 1
            if max(abs(g - w) for g, w in zip(got, want)) <= 8:
                matching += 1
    return matching, checked


def differs_from(before):
    """shown(rows, wx, wy) for a window painted over `before` (the screen before it started): most
    sample points of the area that no control covers have changed."""
    def shown(rows, wx, wy):
        matching, checked = background_match(rows, [r[3 * wx:] for r in before[wy:]], wx, wy)
        return matching < checked // 3
    return shown


def run(exe_source, out_dir, name, shown, check):
    """Starts a copy of the program on its own display, waits for its main window and until
    shown(rows, wx, wy) holds on the screen (a busy machine paints late), saves that screenshot as
    <name>.png and hands it to check(rows, wx, wy). shown=None: painted over what was there before."""
    work = tempfile.mkdtemp(prefix="qv-launcher-shot-")
    display = proc = None
    log_path = os.path.join(out_dir, name + ".log")
    for stale in (log_path, os.path.join(out_dir, name + "-xvfb.log")):
        if os.path.exists(stale):
            os.remove(stale)  # the logs are appended to: each run starts them anew
    try:
        display = qv_e2e.Display(os.path.join(out_dir, name + "-xvfb.log"))
        x = qv_e2e.X(display)
        _, _, before = x.screenshot_rgb()
        shown = shown or differs_from(before)
        # The program writes next to itself: run a copy in a folder of its own.
        exe = os.path.join(work, os.path.basename(exe_source))
        shutil.copy2(exe_source, exe)
        env = display.env()
        env["HOME"] = work
        env.pop("QT_QPA_PLATFORM", None)
        proc = qv_e2e.Proc(name, [exe], env=env, cwd=work, log_path=log_path)

        def main_window():
            for wid in x.windows_of(proc.pid):
                if x.name(wid) == TITLE:
                    return wid
            if not proc.alive():
                raise qv_e2e.E2EError("%s ended before showing its window" % name)
            return None

        wid = qv_e2e.wait_until(main_window, 30, what="the main window titled " + TITLE)
        wx, wy, ww, wh = x.geometry(wid)
        assert (ww, wh) == (720, 506), "window size %dx%d" % (ww, wh)
        assert (wx, wy) == ((display.width - 720) // 2, (display.height - 506) // 2), "window at %d,%d" % (wx, wy)
        x.park_pointer()

        def painted():
            width, height, rows = x.screenshot_rgb()
            return (width, height, rows) if shown(rows, wx, wy) else None

        width, height, rows = qv_e2e.wait_until(painted, 30, what="%s painted" % name)
        shot = os.path.join(out_dir, name + ".png")
        with open(shot, "wb") as f:
            f.write(xwd_png.png_bytes(*xwd_png.crop(width, height, rows, wx, wy, 720, 506)))
        print("screenshot:", shot)
        check(rows, wx, wy)
    finally:
        if proc:
            proc.stop()
        if display:
            display.stop()
        shutil.rmtree(work, ignore_errors=True)
    with open(log_path, errors="replace") as f:
        reports = [line.strip() for line in f if SANITIZER_REPORT.search(line)]
    assert not reports, "%s: %d sanitizer reports, first %s" % (log_path, len(reports), reports[0])


def main(argv):
    launcher, program, background, out_dir = argv[1:5]
    os.makedirs(out_dir, exist_ok=True)
    _, _, pic_rows = read_png_rgb(background)

    def background(rows, wx, wy):
        matching, checked = background_match(rows, pic_rows, wx, wy)
        return matching > checked * 2 // 3

    def shows_background(rows, wx, wy):
        matching, checked = background_match(rows, pic_rows, wx, wy)
        print("launcher: background pixels matching: %d of %d" % (matching, checked))
        # A message box of the start-up (no service here) may cover the middle.
        assert matching > checked * 2 // 3, "the shipped launcher does not show its background"

    def shows_none(rows, wx, wy):
        matching, checked = background_match(rows, pic_rows, wx, wy)
        print("program without tail: background pixels matching: %d of %d" % (matching, checked))
        assert matching < checked // 10, "a program without tail shows a background"

    run(launcher, out_dir, "launcher-start", background, shows_background)
    run(program, out_dir, "program-without-tail", None, shows_none)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
