"""Pieces the benchmarks share: timing a child process from start to exit with its own peak memory,
a private nginx on 127.0.0.1, a game-like password-protected 7z archive, and the closing ratio lines
with the range of their per-run ratios.

Every measured program runs as a child process: its wall time runs from just before the fork to the
moment its exit is collected, and its peak memory is its own ru_maxrss from wait4, taken by GNU time
(the Python parent's memory never counts).
"""
import os
import random
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "demo"))

GAME_PASSWORD = "quorval-bench"


class Measured:
    def __init__(self, seconds, peak_mib, code, stdout=b"", stderr=b""):
        self.seconds = seconds
        self.peak_mib = peak_mib
        self.code = code
        self.stdout = stdout
        self.stderr = stderr


GNU_TIME = "/usr/bin/time"


def run_measured(cmd, env=None, cwd=None, timeout=900.0, capture=False):
    """Runs cmd to its end; returns a Measured (seconds None after a time-out).

    The program is started through GNU time, which forks it from its own small image and reports
    the child's ru_maxrss from wait4: a child forked straight from Python would count the Python
    image it was forked from (Linux keeps the larger of the pre-exec and post-exec peaks)."""
    if not os.access(GNU_TIME, os.X_OK):
        sys.exit("%s missing (Debian package time)" % GNU_TIME)
    fd, peak_file = tempfile.mkstemp(prefix="qv-bench-peak-")
    os.close(fd)
    out = subprocess.PIPE if capture else subprocess.DEVNULL
    try:
        started = time.monotonic()
        proc = subprocess.Popen([GNU_TIME, "-f", "%M", "-o", peak_file] + list(cmd), env=env, cwd=cwd,
                                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE,
                                start_new_session=True)
        timed_out = []

        def expire():
            timed_out.append(True)
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        timer = threading.Timer(timeout, expire)
        timer.start()
        # The pipes are drained by threads so that the child never blocks on a full pipe.
        chunks = {"out": [], "err": []}

        def drain(stream, key):
            for block in iter(lambda: stream.read(65536), b""):
                chunks[key].append(block)
        drains = [threading.Thread(target=drain, args=(proc.stderr, "err"))]
        if capture:
            drains.append(threading.Thread(target=drain, args=(proc.stdout, "out")))
        for t in drains:
            t.start()
        _, status, _ = os.wait4(proc.pid, 0)
        elapsed = time.monotonic() - started
        timer.cancel()
        proc.returncode = os.waitstatus_to_exitcode(status)
        for t in drains:
            t.join()
        for stream in (proc.stdout, proc.stderr):
            if stream:
                stream.close()
        with open(peak_file) as f:
            lines = [line.strip() for line in f if line.strip()]
        peak_kib = int(lines[-1]) if lines and lines[-1].isdigit() else 0
    finally:
        os.remove(peak_file)
    return Measured(None if timed_out else elapsed, peak_kib / 1024.0, proc.returncode,
                    b"".join(chunks["out"]), b"".join(chunks["err"]))


def median(values):
    return statistics.median(values)


def paired_ratios(numerators, denominators):
    """Per-run ratios: run i of one side over run i of the other. The sides alternate within each
    run, so run i of both saw about the same machine."""
    if len(numerators) != len(denominators):
        raise ValueError("sides with %d and %d runs" % (len(numerators), len(denominators)))
    return [n / d for n, d in zip(numerators, denominators)]


def print_ratios(ratios):
    """The closing lines every benchmark prints: `ratio <name> <value> range <low>-<high>` for each
    (name, value, per-run ratios); the value compares the medians, the range spans the per-run
    ratios, since on a busy machine one median can move far between repeats."""
    for name, value, per_run in ratios:
        print("ratio %s %.3f range %.3f-%.3f" % (name, value, min(per_run), max(per_run)), flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, proc, what, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return
        except OSError:
            if proc.poll() is not None:
                sys.exit("%s ended at start" % what)
            time.sleep(0.02)
    sys.exit("%s did not listen in time" % what)


class Nginx:
    """nginx serving `root` on 127.0.0.1 with a private configuration below `work`. With
    count_connections, every request is logged with nginx's connection serial number, so that
    connections_since() tells how many distinct connections served the requests after a mark."""

    def __init__(self, root, work, workers=2, count_connections=False):
        binary = shutil.which("nginx") or "/usr/sbin/nginx"
        if not os.path.exists(binary):
            sys.exit("nginx not found (Debian package nginx-light)")
        os.makedirs(work, exist_ok=True)
        self.port = free_port()
        self.log = os.path.join(work, "access.log")
        access = ('log_format conn "$connection $status $bytes_sent";\n  access_log %s conn;' % self.log
                  if count_connections else "access_log off;")
        user = "user root;\n" if os.geteuid() == 0 else ""
        conf = os.path.join(work, "nginx.conf")
        with open(conf, "w") as f:
            f.write("""%(user)sworker_processes %(workers)d;
pid %(work)s/nginx.pid;
error_log %(work)s/nginx-error.log;
daemon off;
events { worker_connections 4096; }
http {
  %(access)s
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  client_body_temp_path %(work)s/body;
  proxy_temp_path %(work)s/proxy;
  fastcgi_temp_path %(work)s/fastcgi;
  uwsgi_temp_path %(work)s/uwsgi;
  scgi_temp_path %(work)s/scgi;
  server {
    listen 127.0.0.1:%(port)d backlog=4096;
    root %(root)s;
  }
}
""" % {"user": user, "workers": workers, "work": work, "access": access, "port": self.port, "root": root})
        self.proc = subprocess.Popen([binary, "-p", work, "-c", conf], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        wait_port(self.port, self.proc, "nginx")

    def url(self, name):
        return "http://127.0.0.1:%d/%s" % (self.port, name)

    def mark(self):
        return os.path.getsize(self.log) if os.path.exists(self.log) else 0

    def connections_since(self, mark):
        """Distinct connections that served requests logged after `mark` (log lines are written when a
        request ends, so call this after the client has ended)."""
        if not os.path.exists(self.log):
            return 0
        with open(self.log, "rb") as f:
            f.seek(mark)
            return len({line.split()[0] for line in f.read().splitlines() if line.strip()})

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGQUIT)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def write_random_file(path, size, rng):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    chunk = 1 << 20
    with open(path, "wb") as f:
        left = size
        while left > 0:
            n = min(chunk, left)
            f.write(rng.randbytes(n))
            left -= n


def write_text_file(path, size, rng):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
             for _ in range(4000)]
    with open(path, "w") as f:
        written = 0
        while written < size:
            line = "%s=%s\n" % (rng.choice(words), " ".join(rng.choice(words) for _ in range(12)))
            f.write(line)
            written += len(line)


def make_game_tree(folder, size_mb, text_share=0.1, seed=1013):
    """A game-like folder of about size_mb MiB: the demo's start program, text files (text_share of
    the size) and incompressible data packs of different sizes (like textures and audio)."""
    import make_demo_game
    rng = random.Random(seed)
    program = os.path.join(folder, make_demo_game.GAME_PROGRAM)
    os.makedirs(os.path.dirname(program), exist_ok=True)
    with open(program, "w") as f:
        f.write(make_demo_game.GAME_SCRIPT)
    os.chmod(program, 0o755)
    total = size_mb << 20
    text = int(total * text_share)
    for i in range(8):
        write_text_file(os.path.join(folder, "config" if i < 4 else "scripts", "part%d.txt" % i), text // 8, rng)
    shares = [0.22, 0.18, 0.14, 0.12, 0.10, 0.08, 0.06, 0.04, 0.03, 0.03]
    rest = total - text
    for i, share in enumerate(shares):
        write_random_file(os.path.join(folder, "data", "pack%02d.pak" % i), int(rest * share), rng)


def game_archive(work, size_mb, password=GAME_PASSWORD, name="game.7z", text_share=0.1):
    """work/name: LZMA2 7z of a game-like tree with AES and encrypted headers, like the archives the
    launcher installs; made on first use (with `7z a`, all cores) and kept for later runs. Returns
    (archive path, unpacked bytes)."""
    archive = os.path.join(work, name)
    stamp = archive + ".made"
    wanted = "%d %s" % (size_mb, password) + ("" if text_share == 0.1 else " %.2f" % text_share)
    if os.path.exists(archive) and os.path.exists(stamp) and open(stamp).read() == wanted:
        with open(stamp + ".unpacked") as f:
            return archive, int(f.read())
    os.makedirs(work, exist_ok=True)
    tree = os.path.join(work, "tree")
    shutil.rmtree(tree, ignore_errors=True)
    print("making a %d MiB game archive in %s ..." % (size_mb, work), flush=True)
    make_game_tree(tree, size_mb, text_share)
    unpacked = sum(os.path.getsize(os.path.join(r, f)) for r, _, fs in os.walk(tree) for f in fs)
    if os.path.exists(archive):
        os.remove(archive)
    subprocess.run(["7z", "a", "-t7z", "-bd", "-y", "-m0=lzma2", "-mx=5", "-mhe=on", "-p" + password, archive, "."],
                   cwd=tree, check=True, stdout=subprocess.DEVNULL)
    shutil.rmtree(tree)
    with open(stamp + ".unpacked", "w") as f:
        f.write(str(unpacked))
    with open(stamp, "w") as f:
        f.write(wanted)
    return archive, unpacked


def tree_bytes(folder, skip=()):
    return sum(os.path.getsize(os.path.join(r, f)) for r, _, fs in os.walk(folder) for f in fs if f not in skip)


class MapWatcher:
    """Reports top-level windows being mapped on an X display, as the X server announces them
    (MapNotify on the root window's substructure), through libX11 with ctypes. Open it before the
    program starts; wait_map() returns the monotonic time at which the event was read."""

    _MAP_NOTIFY = 19
    _SUBSTRUCTURE_NOTIFY_MASK = 1 << 19

    def __init__(self, display_name):
        import ctypes
        import ctypes.util
        self._ct = ctypes
        lib = ctypes.util.find_library("X11") or "libX11.so.6"
        self._x = ctypes.CDLL(lib)
        self._x.XOpenDisplay.restype = ctypes.c_void_p
        self._x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self._x.XDefaultRootWindow.restype = ctypes.c_ulong
        self._x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self._x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self._x.XPending.argtypes = [ctypes.c_void_p]
        self._x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self._x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self._x.XFlush.argtypes = [ctypes.c_void_p]
        self._x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self._x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self._x.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
        self._dpy = self._x.XOpenDisplay(display_name.encode())
        if not self._dpy:
            raise RuntimeError("cannot open X display " + display_name)
        self._x.XSelectInput(self._dpy, self._x.XDefaultRootWindow(self._dpy), self._SUBSTRUCTURE_NOTIFY_MASK)
        self._x.XSync(self._dpy, 0)
        self._event = (ctypes.c_long * 24)()

    def drain(self):
        """Forgets events seen so far."""
        self._x.XSync(self._dpy, 0)
        while self._x.XPending(self._dpy):
            self._x.XNextEvent(self._dpy, self._event)

    def _size(self, window):
        ct = self._ct
        root, x, y = ct.c_ulong(), ct.c_int(), ct.c_int()
        w, h, border, depth = ct.c_uint(), ct.c_uint(), ct.c_uint(), ct.c_uint()
        if not self._x.XGetGeometry(self._dpy, window, ct.byref(root), ct.byref(x), ct.byref(y), ct.byref(w),
                                    ct.byref(h), ct.byref(border), ct.byref(depth)):
            return None
        return w.value, h.value

    def wait_map(self, size=None, timeout=30.0, alive=lambda: True, accept=None):
        """Waits for a top-level window to be mapped (of `size` (w, h) when given, and for which
        accept(window id) is true when given); returns
        (monotonic time of the event, window id), or None at a time-out or when alive() turns false."""
        import select
        deadline = time.monotonic() + timeout
        fd = self._x.XConnectionNumber(self._dpy)
        while True:
            while self._x.XPending(self._dpy):
                self._x.XNextEvent(self._dpy, self._event)
                seen = time.monotonic()
                if self._event[0] & 0xFFFFFFFF == self._MAP_NOTIFY:
                    # XMapEvent: type, serial, send_event, display, event, window, override_redirect.
                    window = self._event[5] & 0xFFFFFFFFFFFFFFFF
                    if (size is None or self._size(window) == tuple(size)) and (accept is None or accept(window)):
                        return seen, window
            left = deadline - time.monotonic()
            if left <= 0 or not alive():
                return None
            select.select([fd], [], [], min(left, 0.2))

    def close(self):
        if self._dpy:
            self._x.XCloseDisplay(self._dpy)
            self._dpy = None
