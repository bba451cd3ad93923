"""Reads what the launcher's labels say, through Qt's accessibility bridge (AT-SPI over D-Bus).

A screenshot shows the progress row but cannot be compared as text. Qt's bridge publishes every
widget on an accessibility bus, a label with its text as its name and its place on the screen (a
hidden one has no place). The harness starts a private session bus; asking it for the
accessibility bus starts one (at-spi-bus-launcher, by D-Bus activation) before the launcher
starts, so the launcher's Qt finds it at once; QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 switches the
bridge on without a screen reader. (AT_SPI_BUS_ADDRESS alone does not do: Qt 6.4 misses the bus
it names.) `labels()` then walks the launcher's tree with gdbus. The bridge answers on the UI
thread, also while a message box is open, so the row behind a box can be read.
"""
import os
import re
import subprocess

from qv_e2e import E2EError, Proc, wait_until

ROOT_PATH = "/org/a11y/atspi/accessible/root"
ACCESSIBLE = "org.a11y.atspi.Accessible"
COMPONENT = "org.a11y.atspi.Component"
ROLE_LABEL = 29  # ATSPI_ROLE_LABEL
COORDS_SCREEN = 0  # ATSPI_COORD_TYPE_SCREEN

# gdbus names the type of the first element of an array only.
_CHILD = re.compile(r"\('([^']*)', (?:objectpath )?'([^']*)'\)")
_INTS = re.compile(r"-?\d+")


def _gvariant_string(text):
    """The first string of gdbus's output (GVariant text form, single or double quotes)."""
    m = re.search(r"'((?:[^'\\]|\\.)*)'|\"((?:[^\"\\]|\\.)*)\"", text)
    if not m:
        return ""
    raw = m.group(1) if m.group(1) is not None else m.group(2)
    return re.sub(r"\\(.)", r"\1", raw)


class AccessibilityBus:
    """A private session bus with the accessibility bus behind it, for the programs started with env()."""

    def __init__(self, session):
        env = session.display.env()
        env["XDG_RUNTIME_DIR"] = session.runtime_dir
        argv = ["dbus-daemon", "--session", "--nofork", "--print-address=1"]
        self.proc = Proc("session_bus", argv, env=env, log_path=os.path.join(session.out_dir, "session_bus.log"),
                         stdout_pipe=True)
        session._procs.append(self.proc)
        self.session_address = self.proc.read_line(15.0).strip()
        if not self.session_address:
            raise E2EError("the session bus (dbus-daemon) did not start")
        # Asking for the address starts the accessibility bus (at-spi-bus-launcher, by D-Bus
        # activation); the launcher's Qt then finds it registered and connects at once.
        self.address = _gvariant_string(self._call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress",
                                                   address=self.session_address))
        if not self.address:
            raise E2EError("the accessibility bus did not start (at-spi-bus-launcher)")

    def env(self):
        return {"DBUS_SESSION_BUS_ADDRESS": self.session_address, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}

    def _call(self, dest, path, method, *args, address=None):
        argv = ["gdbus", "call", "--address", address or self.address, "--dest", dest, "--object-path", path,
                "--method", method] + list(args)
        done = subprocess.run(argv, capture_output=True, timeout=10, env=dict(os.environ, LC_ALL="C.UTF-8"))
        if done.returncode != 0:
            raise E2EError("%s on %s failed: %s" % (method, path, done.stderr.decode(errors="replace").strip()))
        return done.stdout.decode("utf-8", errors="replace")

    def _programs(self):
        out = self._call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames")
        return [n for n in re.findall(r"'(:[^']*)'", out)]

    def _children(self, dest, path):
        return _CHILD.findall(self._call(dest, path, ACCESSIBLE + ".GetChildren"))

    def _name(self, dest, path):
        return _gvariant_string(self._call(dest, path, "org.freedesktop.DBus.Properties.Get", ACCESSIBLE, "Name"))

    def labels(self, window_title):
        """[(x, y, w, h, text)] of every label of the top-level windows named window_title, in the
        window's coordinates."""
        found = []
        for program in self._programs():
            try:
                windows = self._children(program, ROOT_PATH)
            except E2EError:
                continue  # not an accessible program (the caller of ListNames itself, for one)
            for window in windows:
                if self._name(*window) != window_title:
                    continue
                wx, wy = self._extents(*window)[:2]
                todo = self._children(*window)
                while todo:
                    dest, path = todo.pop()
                    role = re.search(r"uint32 (\d+)", self._call(dest, path, ACCESSIBLE + ".GetRole"))
                    if role and int(role.group(1)) == ROLE_LABEL:
                        x, y, w, h = self._extents(dest, path)
                        found.append((x - wx, y - wy, w, h, self._name(dest, path)))
                    else:
                        todo.extend(self._children(dest, path))
        return found

    def _extents(self, dest, path):
        out = self._call(dest, path, COMPONENT + ".GetExtents", str(COORDS_SCREEN))
        return [int(v) for v in _INTS.findall(out)[:4]]

    def texts_in(self, window_title, rect, timeout=10.0):
        """Texts of the labels of that window inside rect (x, y, w, h), left to right; waits until
        at least one is published."""
        x, y, w, h = rect

        def inside():
            row = [(lx, text) for lx, ly, lw, lh, text in self.labels(window_title)
                   if x <= lx and y <= ly and lx + lw <= x + w and ly + lh <= y + h]
            return [text for _lx, text in sorted(row)]
        return wait_until(inside, timeout, interval=0.2, what="labels in %s on the accessibility bus" % (rect,))
