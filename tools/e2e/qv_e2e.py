"""End-to-end harness for the Quorval launcher (Python 3 standard library, Xvfb, xdotool, xwd).

A Session starts an X server of its own (Xvfb on a display it picks itself), the local link
service and the file host on 127.0.0.1, and the shipped launcher with a HOME of its own; it
finds the launcher's windows, clicks by window-relative coordinates, answers message boxes,
saves screenshots and stops everything it started, also when a step fails. Every wait is
bounded; QV_E2E_TIME_FACTOR (default 1) stretches the waits for slower builds (sanitizers).
"""
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import xwd_png  # noqa: E402

MAIN_TITLE = "Quorval客户端安装"
CAPTION_INFO = "温馨提示"
CAPTION_QUESTION = "警告"
CAPTION_DEAD_LINES = "严重异常！"
FOLDER_PICKER_TITLE = "选择下载和安装的路径"

# Controls of the main window: (x, y, w, h) in the window's client area.
CONTROLS = {
    "browse": (466, 363, 70, 24),
    "close": (688, 0, 32, 32),
    "minimize": (656, 0, 32, 32),
    "music": (624, 0, 32, 32),
    "start": (296, 391, 128, 48),
    "path": (185, 363, 280, 24),
    "line_list": (274, 335, 175, 24),
}


# A sanitizer build of the launcher runs several times slower; every wait on it is this much longer.
TIME_FACTOR = float(os.environ.get("QV_E2E_TIME_FACTOR") or 1)
# A wait on what the window shows reads the screen this many times at least before it gives up.
SCREEN_TRIES = 3


class E2EError(AssertionError):
    pass


def wait_until(predicate, timeout, interval=0.1, what="condition", min_tries=1):
    """Polls predicate until it returns a true value; raises E2EError after timeout seconds (times
    TIME_FACTOR), and not before predicate was asked min_tries times: a predicate that reads the
    screen may itself take seconds on a busy machine."""
    timeout *= TIME_FACTOR
    deadline = time.monotonic() + timeout
    tries = 0
    while True:
        value = predicate()
        tries += 1
        if value:
            return value
        if time.monotonic() >= deadline and tries >= min_tries:
            raise E2EError("timed out after %.1f s (%d tries) waiting for %s" % (timeout, tries, what))
        time.sleep(interval)


def group_members(pgid):
    """Ids of the live processes (zombies aside) in process group pgid."""
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue  # gone meanwhile
        fields = stat[stat.rfind(")") + 2:].split()
        if len(fields) > 2 and fields[0] != "Z" and int(fields[2]) == pgid:
            members.append(int(entry))
    return members


class Proc:
    """A child process in its own process group, stopped with its children on stop()."""

    def __init__(self, name, argv, env=None, cwd=None, log_path=None, pass_fds=(), stdout_pipe=False,
                 preexec_fn=None):
        """preexec_fn runs in the child before it executes argv (e.g. to set resource limits)."""
        self.name = name
        self.argv = argv
        self.log_path = log_path
        self._log = open(log_path, "ab") if log_path else subprocess.DEVNULL
        self.popen = subprocess.Popen(
            argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE if stdout_pipe else self._log, stderr=self._log,
            pass_fds=pass_fds, start_new_session=True, preexec_fn=preexec_fn)

    @property
    def pid(self):
        return self.popen.pid

    def alive(self):
        return self.popen.poll() is None

    def wait(self, timeout):
        """The exit code; waits at most timeout seconds (times TIME_FACTOR)."""
        timeout *= TIME_FACTOR
        try:
            return self.popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise E2EError("%s did not end within %.0f s" % (self.name, timeout))

    def read_line(self, timeout):
        """One line of the child's standard output (needs stdout_pipe), or '' at a time-out."""
        deadline = time.monotonic() + timeout
        out = self.popen.stdout
        buf = b""
        while time.monotonic() < deadline:
            ready, _, _ = select.select([out], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                break
            ch = os.read(out.fileno(), 1)
            if not ch:
                break
            if ch == b"\n":
                return buf.decode(errors="replace")
            buf += ch
        return buf.decode(errors="replace") if buf else ""

    def kill(self, sig=signal.SIGKILL):
        try:
            os.killpg(self.popen.pid, sig)
        except ProcessLookupError:
            pass

    def stop(self, grace=3.0):
        if self.alive():
            self.kill(signal.SIGTERM)
            try:
                self.popen.wait(timeout=grace)
            except subprocess.TimeoutExpired:
                pass
        # Children of the group (e.g. a started game) go as well.
        self.kill(signal.SIGKILL)
        try:
            self.popen.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            pass
        if self.popen.stdout:
            self.popen.stdout.close()
        if self._log not in (None, subprocess.DEVNULL):
            self._log.close()


def start_port_service(name, argv, log_path, env=None, timeout=15.0):
    """Starts a helper server (tools/file_server, tools/link_service) whose first output line is
    'PORT <n>'; returns (Proc, port). The server ends with this process, also when this one is
    killed before it could stop the server (--parent-pid)."""
    proc = Proc(name, list(argv) + ["--parent-pid", str(os.getpid())], env=env, log_path=log_path,
                stdout_pipe=True)
    line = proc.read_line(timeout * TIME_FACTOR)
    m = re.match(r"PORT (\d+)", line.strip())
    if not m:
        proc.stop()
        raise E2EError("%s did not report its port (got %r); see %s" % (name, line, log_path))
    return proc, int(m.group(1))


class Display:
    """Xvfb on a free display number chosen by the server itself (-displayfd)."""

    def __init__(self, log_path, width=1024, height=768):
        rfd, wfd = os.pipe()
        self.proc = Proc("Xvfb", ["Xvfb", "-displayfd", str(wfd), "-screen", "0",
                                  "%dx%dx24" % (width, height), "-nolisten", "tcp", "-noreset"],
                         log_path=log_path, pass_fds=(wfd,))
        os.close(wfd)
        # Xvfb writes the number and then a newline; closing early would kill it (EPIPE).
        data = b""
        deadline = time.monotonic() + 15.0 * TIME_FACTOR
        try:
            while not data.endswith(b"\n") and time.monotonic() < deadline:
                ready, _, _ = select.select([rfd], [], [], max(0.0, deadline - time.monotonic()))
                if not ready:
                    break
                chunk = os.read(rfd, 64)
                if not chunk:
                    break
                data += chunk
        finally:
            os.close(rfd)
        number = data.decode().strip()
        if not number.isdigit():
            self.proc.stop()
            raise E2EError("Xvfb did not start; see %s" % log_path)
        self.name = ":" + number
        self.width, self.height = width, height

    def env(self, base=None):
        env = dict(base if base is not None else os.environ)
        env["DISPLAY"] = self.name
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def stop(self):
        self.proc.stop()


class X:
    """xdotool and xwd on one display."""

    def __init__(self, display):
        self.display = display
        self.env = display.env()

    def run(self, *args, timeout=10.0, check=True):
        done = subprocess.run(list(args), env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=timeout, check=False)
        if check and done.returncode != 0:
            raise E2EError("%s failed: %s" % (" ".join(args), done.stderr.decode(errors="replace")))
        return done.stdout.decode("utf-8", errors="replace")

    def windows_of(self, pid, visible=True):
        args = ["xdotool", "search"]
        if visible:
            args.append("--onlyvisible")
        args += ["--pid", str(pid)]
        out = self.run(*args, check=False)
        return [int(w) for w in out.split()]

    def name(self, wid):
        return self.run("xdotool", "getwindowname", str(wid), check=False).rstrip("\n")

    def geometry(self, wid):
        """(x, y, w, h) of a window on the screen."""
        out = self.run("xdotool", "getwindowgeometry", "--shell", str(wid))
        vals = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(vals["X"]), int(vals["Y"]), int(vals["WIDTH"]), int(vals["HEIGHT"])

    def click(self, wid, x, y, button=1):
        self.run("xdotool", "mousemove", "--window", str(wid), str(int(x)), str(int(y)))
        time.sleep(0.05)
        self.run("xdotool", "click", str(button))

    def click_at_screen(self, x, y):
        self.run("xdotool", "mousemove", str(int(x)), str(int(y)))
        time.sleep(0.05)
        self.run("xdotool", "click", "1")

    def park_pointer(self):
        """Moves the pointer to the screen's corner so no tooltip hides a control."""
        self.run("xdotool", "mousemove", str(self.display.width - 1), str(self.display.height - 1))

    def focus(self, wid):
        self.run("xdotool", "windowfocus", "--sync", str(wid), check=False, timeout=5.0)

    def key(self, wid, *keys):
        self.focus(wid)
        self.run("xdotool", "key", "--clearmodifiers", *keys)

    def type_text(self, wid, text):
        self.focus(wid)
        self.run("xdotool", "type", "--delay", "5", text, timeout=30.0)

    def _xwd(self, *target):
        out = subprocess.run(["xwd", "-silent", "-display", self.display.name] + list(target),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=10, check=False)
        if out.returncode != 0:
            return None
        try:
            return xwd_png.read_xwd(out.stdout)
        except ValueError:
            return None

    def top_level_windows(self):
        """Visible children of the root, bottom to top, as (wid, x, y)."""
        visible = set(int(w) for w in self.run("xdotool", "search", "--onlyvisible", "--maxdepth", "1", ".*",
                                                  check=False).split())
        tree = self.run("xwininfo", "-root", "-children", "-int", check=False)
        stack = []
        for line in tree.splitlines():
            m = re.match(r"\s+(\d+) .*\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)\s*$", line)
            if m and int(m.group(1)) in visible:
                stack.append((int(m.group(1)), int(m.group(6)), int(m.group(7))))
        stack.reverse()  # xwininfo lists the top window first
        return stack

    def screenshot_rgb(self):
        """The screen as (w, h, rgb rows). Xvfb without a window manager keeps windows mapped after the
        first one out of the root's picture, so every visible top-level window is read on its own and
        laid over the root's picture in stacking order."""
        root = self._xwd("-root")
        if root is None:
            raise E2EError("xwd of the root window failed")
        width, height, rows = root
        rows = [bytearray(r) for r in rows]
        for wid, wx, wy in self.top_level_windows():
            pic = self._xwd("-id", str(wid))
            if pic is None:
                continue  # the window went away meanwhile
            w, h, wrows = pic
            for yy in range(h):
                sy = wy + yy
                if 0 <= sy < height:
                    x0, x1 = max(0, wx), min(width, wx + w)
                    if x1 > x0:
                        rows[sy][3 * x0:3 * x1] = wrows[yy][3 * (x0 - wx):3 * (x1 - wx)]
        return width, height, [bytes(r) for r in rows]

    def screenshot(self, png_path, rect=None):
        width, height, rows = self.screenshot_rgb()
        if rect:
            width, height, rows = xwd_png.crop(width, height, rows, *rect)
        with open(png_path, "wb") as f:
            f.write(xwd_png.png_bytes(width, height, rows))
        return png_path


def find_buttons(rows, rect):
    """Push buttons in the bottom part of a dialog's picture, as screen rectangles, left to right.

    Qt's button row sits at the dialog's bottom; in a row through the buttons the pixels that
    differ from the dialog's background form one run per button.
    """
    x0, y0, w, h = rect
    if w < 40 or h < 40:
        return []

    def px(x, y):
        r = rows[y]
        return r[3 * x:3 * x + 3]

    background = px(x0 + 2, y0 + h - 3)

    def differs(a, b):
        return sum(abs(a[i] - b[i]) for i in range(3)) > 24

    best = []
    # Scan rows from the bottom up through the lower third; the row with most button runs wins.
    for y in range(y0 + h - 4, y0 + (2 * h) // 3, -1):
        runs, start = [], None
        for x in range(x0 + 1, x0 + w - 1):
            d = differs(px(x, y), background)
            if d and start is None:
                start = x
            elif not d and start is not None:
                if x - start >= 40:
                    runs.append((start, x))
                start = None
        if start is not None and x0 + w - 1 - start >= 40:
            runs.append((start, x0 + w - 1))
        if len(runs) > len(best) or (runs and len(runs) == len(best) and
                                     sum(b - a for a, b in runs) > sum(b - a for a, b in best)):
            best = runs
            best_y = y
    if not best:
        return []
    # Height of the buttons: grow from best_y while the column through the first button differs.
    cx = (best[0][0] + best[0][1]) // 2
    top = best_y
    while top > y0 and differs(px(cx, top - 1), background):
        top -= 1
    bottom = best_y
    while bottom < y0 + h - 1 and differs(px(cx, bottom + 1), background):
        bottom += 1
    return [(a, top, b - a, bottom - top + 1) for a, b in best]


class WindowLooks:
    """How the main window looks where the start button is, from the pictures the launcher's build
    drew (its resources/window/drawn folder): the start button's own picture, which an enabled
    button shows as it is (a disabled one dimmed), and the background, which shows where the path
    box, the browse button and the start button were once a press was taken (the window hides all
    three and shows the progress row)."""

    TOLERANCE = 8  # per colour channel
    HIDDEN_ON_START = ("path", "browse", "start")

    def __init__(self, pictures_dir):
        w, h, channels, rows = xwd_png.read_png(os.path.join(pictures_dir, "509.png"))
        if channels != 4:
            raise E2EError("the start button's picture has no alpha channel")
        # Only the opaque pixels: the rounded corners show the background through.
        self.start_opaque = [(x, y, rows[y][4 * x:4 * x + 3]) for y in range(h) for x in range(w)
                             if rows[y][4 * x + 3] == 255]
        _w, _h, channels, self.background = xwd_png.read_png(os.path.join(pictures_dir, "background.png"))
        if channels != 3:
            raise E2EError("the background picture is not RGB")

    def _close(self, got, want):
        return all(abs(got[i] - want[i]) <= self.TOLERANCE for i in range(3))

    def start_enabled(self, rows, wx, wy):
        """The start button shows its own picture undimmed (screen rows, window at wx, wy)."""
        sx, sy = wx + CONTROLS["start"][0], wy + CONTROLS["start"][1]
        return all(self._close(rows[sy + y][3 * (sx + x):3 * (sx + x) + 3], rgb) for x, y, rgb in self.start_opaque)

    def start_taken(self, rows, wx, wy):
        """The path box, the browse button and the start button are hidden: the background shows there."""
        for name in self.HIDDEN_ON_START:
            cx, cy, cw, ch = CONTROLS[name]
            for y in range(cy, cy + ch):
                got, want = rows[wy + y], self.background[y]
                for x in range(cx, cx + cw):
                    if not self._close(got[3 * (wx + x):3 * (wx + x) + 3], want[3 * x:3 * x + 3]):
                        return False
        return True


class Launcher:
    """The shipped launcher, copied into a folder of its own and started with its own HOME."""

    def __init__(self, session, exe, work_dir, home, extra_env=None, name="launcher", plain_env=False,
                 command_prefix=(), preexec_fn=None, looks=None):
        """command_prefix: argv words in front of the launcher (e.g. setpriv to run it as another
        user; it must execute the launcher in its own process, so that the window's pid is the
        child's). preexec_fn: runs in the child before that (e.g. resource limits). looks: the
        WindowLooks of the launcher's build (needed to press the start button)."""
        self.session = session
        self.looks = looks
        self.x = session.x
        self.program_dir = os.path.join(work_dir, "program")
        os.makedirs(self.program_dir, exist_ok=True)
        self.exe = os.path.join(self.program_dir, os.path.basename(exe))
        if not os.path.exists(self.exe):
            shutil.copy2(exe, self.exe)
        self.home = home
        env = session.display.env()
        if not plain_env:
            env.update(self._test_env(session, home))
        for var in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
            env.pop(var, None)
        env["no_proxy"] = env["NO_PROXY"] = "127.0.0.1,localhost"
        if session.fake_bin:
            env["PATH"] = session.fake_bin + os.pathsep + env.get("PATH", "/usr/bin:/bin")
        env.update(extra_env or {})
        self.env = env
        self.log_path = os.path.join(session.out_dir, name + ".log")
        self.proc = Proc(name, list(command_prefix) + [self.exe], env=env, cwd=self.program_dir,
                         log_path=self.log_path, preexec_fn=preexec_fn)
        session._procs.append(self.proc)
        self.main = None

    @staticmethod
    def _test_env(session, home):
        return {
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_RUNTIME_DIR": session.runtime_dir,
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            "QT_QPA_PLATFORM": "xcb",
            "QV_GAME_QUIET": "1",
            "NO_AT_BRIDGE": "1",
        }

    # --- windows -------------------------------------------------------------------------
    def windows(self):
        return [(w, self.x.name(w)) for w in self.x.windows_of(self.proc.pid)]

    def wait_main(self, timeout=20.0):
        def found():
            self._check_alive("waiting for the main window")
            for w, n in self.windows():
                if n == MAIN_TITLE:
                    return w
            return None
        self.main = wait_until(found, timeout, what="the main window")
        return self.main

    def box(self, caption):
        for w, n in self.windows():
            if n == caption:
                return w
        return None

    def wait_box(self, caption, timeout=20.0):
        def found():
            self._check_alive("waiting for the box %r" % caption)
            return self.box(caption)
        wid = wait_until(found, timeout, what="the message box %r" % caption)
        time.sleep(0.3)  # let it paint before a screenshot or a click
        return wid

    def wait_no_box(self, caption, timeout=10.0):
        wait_until(lambda: not self.proc.alive() or self.box(caption) is None, timeout,
                   what="the box %r to close" % caption)

    def _check_alive(self, doing):
        if not self.proc.alive():
            raise E2EError("the launcher ended (exit %s) while %s; see %s"
                           % (self.proc.popen.returncode, doing, self.log_path))

    # --- input ---------------------------------------------------------------------------
    def click_control(self, name):
        x, y, w, h = CONTROLS[name]
        self.x.click(self.main, x + w // 2, y + h // 2)

    def _window_screen(self):
        """The screen's rows and the main window's place, with the pointer parked in a corner (no
        hover look, no tooltip)."""
        self.x.park_pointer()
        time.sleep(0.15)
        gx, gy, _, _ = self.x.geometry(self.main)
        _width, _height, rows = self.x.screenshot_rgb()
        return rows, gx, gy

    def _needs_looks(self):
        if self.looks is None:
            raise E2EError("the start button needs the pictures of the launcher's build (looks=WindowLooks)")

    def start_enabled(self):
        self._needs_looks()
        return self.looks.start_enabled(*self._window_screen())

    def wait_start_enabled(self, timeout=30.0):
        """Waits until the start button shows its picture undimmed: before the line is resolved it
        is disabled and ignores clicks."""
        def enabled():
            self._check_alive("waiting for the start button to be enabled")
            return self.start_enabled()
        wait_until(enabled, timeout, interval=0.2, what="the start button to be enabled", min_tries=SCREEN_TRIES)

    def press_start_button(self, timeout=30.0, also=None):
        """Clicks the start button once it is enabled and counts the press only on the launcher's own
        sign that it took it: the path box, the browse button and the start button hidden (returns
        "taken"), or also() true (e.g. the box that asks for a folder; returns "also"). A click that
        shows neither within a few seconds is repeated."""
        self._needs_looks()
        deadline = time.monotonic() + timeout * TIME_FACTOR

        def answered():
            self._check_alive("waiting for the launcher to take the press of the start button")
            if self.looks.start_taken(*self._window_screen()):
                return "taken"
            return "also" if also is not None and also() else None
        while True:
            self.wait_start_enabled(max(1.0, (deadline - time.monotonic()) / TIME_FACTOR))
            self.click_control("start")
            try:
                return wait_until(answered, 5.0, interval=0.2, what="the launcher to take the press",
                                  min_tries=SCREEN_TRIES)
            except E2EError:
                if time.monotonic() >= deadline:
                    raise E2EError("the start button took no press within %.0f s" % (timeout * TIME_FACTOR))

    def box_buttons(self, wid):
        rect = self.x.geometry(wid)
        width, height, rows = self.x.screenshot_rgb()
        return find_buttons(rows, rect)

    def click_box_button(self, wid, index):
        """Clicks the index-th push button of a message box (left to right; -1: the last)."""
        buttons = wait_until(lambda: self.box_buttons(wid), 10.0, what="buttons of the message box",
                             min_tries=SCREEN_TRIES)
        x, y, w, h = buttons[index]
        self.x.click_at_screen(x + w // 2, y + h // 2)

    def answer_box(self, caption, button=0, timeout=20.0, shot=None):
        """Waits for a message box, saves a screenshot, clicks one of its buttons."""
        wid = self.wait_box(caption, timeout)
        if shot:
            self.session.shot(shot)
        self.click_box_button(wid, button)
        wait_until(lambda: not self.proc.alive() or wid not in self.x.windows_of(self.proc.pid), 10.0,
                   what="the box %r to close" % caption)
        return wid

    def choose_line(self, index, count=2):
        """Opens the line list with a click and clicks its index-th item."""
        before = set(self.x.windows_of(self.proc.pid))
        self.click_control("line_list")

        def popup():
            new = [w for w in self.x.windows_of(self.proc.pid) if w not in before]
            return new[0] if new else None
        wid = wait_until(popup, 5.0, what="the line list to open")
        time.sleep(0.2)
        px, py, pw, ph = self.x.geometry(wid)
        item_h = ph / float(count)
        self.session.shot("line-list-open")
        self.x.click_at_screen(px + pw // 2, py + int(item_h * (index + 0.5)))

    def choose_folder(self, folder, timeout=20.0):
        """Clicks the browse button and types the folder into the picker."""
        self.click_control("browse")
        wid = self.wait_box(FOLDER_PICKER_TITLE, timeout)
        self.session.shot("folder-picker")
        self.x.key(wid, "ctrl+a")
        self.x.type_text(wid, folder)
        self.x.key(wid, "Return")
        wait_until(lambda: wid not in self.x.windows_of(self.proc.pid), 10.0, what="the folder picker to close")

    def wait_exit(self, timeout=60.0):
        return self.proc.wait(timeout)

    def image_processes(self):
        """The live processes that run the launcher's executable: {pid: their descriptors' targets}."""
        exe = os.path.realpath(self.exe)
        found = {}
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    if os.readlink("/proc/%s/exe" % entry) == exe:
                        fd_dir = "/proc/%s/fd" % entry
                        found[int(entry)] = [os.readlink(os.path.join(fd_dir, fd)) for fd in os.listdir(fd_dir)]
                except OSError:
                    pass  # gone meanwhile, a zombie or another user's
        return found

    def wait_nothing_left(self, timeout=10.0):
        """After the launcher's exit: within timeout its window is no longer mapped and no process runs
        its executable (one that kept the X connection would keep the window on the screen, for as
        long as the opener runs: far beyond the timeout)."""
        try:
            wait_until(lambda: not self.x.windows_of(self.proc.pid), timeout, interval=0.05,
                       what="the window of the ended launcher to go")
            wait_until(lambda: not self.image_processes(), timeout, interval=0.05,
                       what="no process to run the launcher's executable")
        except E2EError as exc:
            raise E2EError("%s; left running the launcher's executable: %s" % (exc, self.image_processes()))

    def kill(self):
        self.proc.kill(signal.SIGKILL)
        self.proc.wait(10.0)


class Session:
    """Everything one end-to-end run starts; use as a context manager."""

    def __init__(self, out_dir, name="e2e"):
        self.out_dir = os.path.abspath(out_dir)
        os.makedirs(self.out_dir, exist_ok=True)
        self.name = name
        self._procs = []
        self._shot_no = 0
        self.display = None
        self.x = None
        self.fake_bin = None
        self.runtime_dir = os.path.join(self.out_dir, "xdg-runtime")
        os.makedirs(self.runtime_dir, mode=0o700, exist_ok=True)
        os.chmod(self.runtime_dir, 0o700)
        self.shots = []

    def __enter__(self):
        try:
            self.display = Display(os.path.join(self.out_dir, "xvfb.log"))
            self.x = X(self.display)
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        for p in reversed(self._procs):
            p.stop()
        self._procs.clear()
        opener = self.sleeping_opener()
        if opener:
            os.kill(opener, signal.SIGKILL)
        if self.display:
            self.display.stop()
            self.display = None

    # --- helpers -------------------------------------------------------------------------
    def start_file_server(self, root, rules_path=None):
        argv = [sys.executable, os.path.join(TOOLS, "file_server", "file_server.py"), "--root", root,
                "--log", os.path.join(self.out_dir, "file_server.requests.jsonl")]
        if rules_path:
            argv += ["--rules", rules_path]
        proc, port = start_port_service("file_server", argv, os.path.join(self.out_dir, "file_server.log"))
        self._procs.append(proc)
        return port

    def start_link_service(self, argv_tail, name="link_service"):
        argv = [sys.executable, os.path.join(TOOLS, "link_service", "link_service.py")] + list(argv_tail)
        proc, port = start_port_service(name, argv, os.path.join(self.out_dir, name + ".log"))
        self._procs.append(proc)
        return port

    def install_fake_opener(self, exit_code=0, sleeps=False):
        """A stand-in for xdg-open (no file manager or browser here): it records what it was asked to
        open in <out>/opened.txt. exit_code other than 0: it then gives up the way xdg-open does when
        no file manager can be found (a message on standard error, that exit code). sleeps: it then
        stays, as xdg-open does with a browser or file manager in the foreground, writing its process
        id to <out>/opener.pid, until the session ends it."""
        self.fake_bin = os.path.join(self.out_dir, "fake-bin")
        os.makedirs(self.fake_bin, exist_ok=True)
        record = os.path.join(self.out_dir, "opened.txt")
        script = os.path.join(self.fake_bin, "xdg-open")
        give_up = "" if exit_code == 0 else "echo \"xdg-open: no method available for opening '$*'\" >&2\n"
        stay = ""
        if sleeps:
            stay = "echo $$ > '%s'\nexec sleep %d\n" % (self.opener_pid_path(), int(600 * TIME_FACTOR))
        with open(script, "w") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$*\" >> '%s'\n%s%sexit %d\n" % (record, give_up, stay, exit_code))
        os.chmod(script, 0o755)
        return record

    def opener_pid_path(self):
        return os.path.join(self.out_dir, "opener.pid")

    def sleeping_opener(self):
        """Process id of the sleeping stand-in opener while it runs, else None."""
        try:
            with open(self.opener_pid_path()) as f:
                pid = int(f.read())
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                running = f.read().split(b"\0")[0] == b"sleep"
            return pid if running else None
        except (OSError, ValueError):
            return None

    def opened(self):
        path = os.path.join(self.out_dir, "opened.txt")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return [line.rstrip("\n") for line in f if line.strip()]

    def launcher(self, exe, home, extra_env=None, name="launcher", plain_env=False, work_dir=None, **options):
        """options: command_prefix, preexec_fn, looks (see Launcher). work_dir: where the launcher's
        program folder goes (default: the session's folder)."""
        os.makedirs(home, exist_ok=True)
        return Launcher(self, exe, work_dir or self.out_dir, home, extra_env, name, plain_env, **options)

    def log_text(self, name="launcher"):
        """What a launcher (by its name) wrote on standard error and output so far."""
        path = os.path.join(self.out_dir, name + ".log")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def shot(self, label):
        self._shot_no += 1
        safe = re.sub(r"[^A-Za-z0-9_.-]+", "-", label).strip("-")
        path = os.path.join(self.out_dir, "%02d-%s.png" % (self._shot_no, safe))
        try:
            self.x.screenshot(path)
            self.shots.append(path)
        except (E2EError, OSError, subprocess.SubprocessError) as exc:
            print("screenshot %s failed: %s" % (label, exc), file=sys.stderr)
        return path


def write_json(path, value):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(value, f, ensure_ascii=False, indent=1)
    os.replace(tmp, path)
