"""Desktops beyond one Xvfb with openbox, built on harness.py's Xvfb and
Session: a Wayland compositor (weston, its x11 backend nested in the
session's Xvfb, with Xwayland), two monitors cut from one screen by RandR,
openbox with rules of its own, and a work area a window manager announces.

weston 10 takes the first display number it finds free for Xwayland, from
:0 up: it runs in a mount namespace of its own whose /tmp is a directory of
the session's, holding lock files for every number below one nobody uses.
X clients outside the namespace still reach that display by its abstract
socket.  Keys and the pointer go to the nested compositor through the host
Xvfb, as a player's keyboard and mouse reach it; XTEST inside Xwayland would
bypass the compositor.
"""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import harness
from harness import Session, WINDOW_TITLE

# weston starts slowly on a loaded machine, and Xwayland only when its first
# client connects.
COMPOSITOR_START = 60.0
WINDOW_START = 40.0
FIRST_XWAYLAND_DISPLAY = 400


def need_programs(*programs):
    """Skips a test class when one of the programs is not installed."""
    missing = [p for p in programs if shutil.which(p) is None]
    return unittest.skipIf(missing, "not installed: %s" % ", ".join(missing))


def run_x(display, *command, timeout=20):
    return subprocess.run(list(command), env=dict(os.environ, DISPLAY=display), capture_output=True,
                          text=True, timeout=timeout)


# ----------------------------------------------------------------- the game's window

def window_geometry(run, window):
    """(x, y, width, height, viewable) of a window, x and y on the root."""
    info = run("xwininfo", "-id", str(window)).stdout
    value = lambda name: int(re.search(name + r":\s+(-?\d+)", info).group(1))
    return (value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
            value("Height"), "IsViewable" in info)


def wait_game_window(session, timeout=WINDOW_START):
    """The game's window once it is viewable (its named window, or the
    library's own full screen), and its geometry."""
    def look():
        if not session.running():
            raise AssertionError("the game ended while starting (status %s)\nstdout:\n%s\nstderr:\n%s"
                                 % (session.process.poll(), session.stdout(), session.stderr()))
        window = harness.find_game_window(session.x)
        return window and (window, window_geometry(session.x, window))
    return harness.wait_until(look, timeout, "the game's window", interval=0.2)


def wait_log_line(session, line, timeout=WINDOW_START):
    """Waits until game_log.txt holds `line` (the game writes its lines out as
    it logs them)."""
    def look():
        if line in session.log().splitlines():
            return True
        if not session.running():
            raise AssertionError("the game ended (status %s) without logging %r; log:\n%s"
                                 % (session.process.poll(), line, session.log()))
        return False
    harness.wait_until(look, timeout, "the log line %r" % line, interval=0.2)


# ----------------------------------------------------------------- the picture

_ground = None


def ground_colours():
    """The colours the background tile shows as on the 24-bit server, green
    within 1 as a 16-bit colour reads back."""
    global _ground
    if _ground is None:
        tile = harness.game_picture(harness.PICTURES["GROUND_PICTURE"])
        shown = {harness.on_screen(*p) for row in tile.rows for p in row}
        _ground = {(r, g + d, b) for r, g, b in shown for d in (-1, 0, 1)}
    return _ground


def ground_share(shot, box=None, step=8):
    """The share of a grid of box's pixels (the whole shot by default) that
    show the game's ground: its picture is there, whatever its scale."""
    x0, y0, x1, y1 = box or (0, 0, shot.width - 1, shot.height - 1)
    colours = ground_colours()
    points = [(x, y) for y in range(y0, y1 + 1, step) for x in range(x0, x1 + 1, step)]
    return sum(1 for x, y in points if shot.pixel(x, y) in colours) / len(points)


# ----------------------------------------------------------------- desktops of one Xvfb

def set_monitors(session, monitors):
    """Cuts the session's screen into RandR monitors: (name, w, h, x, y)
    each, the first the primary; Xinerama then tells of them."""
    for i, (name, w, h, x, y) in enumerate(monitors):
        # A size in millimetres of 96 dpi's.
        geometry = "%d/%dx%d/%d+%d+%d" % (w, w * 254 // 960, h, h * 254 // 960, x, y)
        result = session.x("xrandr", "--setmonitor", ("*" if i == 0 else "") + name, geometry,
                           "screen" if i == 0 else "none")
        if result.returncode != 0:
            raise AssertionError("xrandr --setmonitor %s failed: %s" % (name, result.stderr))
    listed = session.x("xrandr", "--listmonitors").stdout
    if "Monitors: %d" % len(monitors) not in listed:
        raise AssertionError("the server lists other monitors:\n" + listed)


def set_work_area(session, values):
    """Puts a _NET_WORKAREA of the four CARDINALs on the root, as a window
    manager would (with none running to correct it)."""
    result = session.x("xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
                       ",".join(str(v) for v in values))
    if result.returncode != 0:
        raise AssertionError("xprop failed: %s" % result.stderr)


def start_openbox(session, rules=""):
    """Starts openbox with Debian's configuration, `rules` (application
    elements) added to its <applications>, and waits until it manages the
    screen."""
    with open("/etc/xdg/openbox/rc.xml") as f:
        config = f.read()
    if rules:
        config, found = re.subn(r"<applications>", "<applications>\n" + rules, config, count=1)
        if not found:
            raise AssertionError("openbox's rc.xml has no <applications>")
    path = os.path.join(session.workdir, "openbox-rc.xml")
    with open(path, "w") as f:
        f.write(config)
    session.start_client("openbox", "--sm-disable", "--config-file", path)
    harness.wait_until(lambda: session.x("wmctrl", "-m").returncode == 0, 30.0, "openbox")


def start_window_manager(session):
    """Starts the window manager GVX_TEST_WM names (a command, e.g. "icewm"),
    or openbox with Debian's configuration, and waits until it manages the
    screen."""
    command = os.environ.get("GVX_TEST_WM")
    if not command:
        start_openbox(session)
        return
    session.start_client(*command.split())
    harness.wait_until(lambda: session.x("wmctrl", "-m").returncode == 0, 30.0, command)


def move_pointer(session, x, y):
    session.x("xdotool", "mousemove", str(x), str(y))


# ----------------------------------------------------------------- weston with Xwayland

class WestonSession(Session):
    """The game under Xwayland in weston, which runs in a window of the
    session's Xvfb (the host, `host_size`; the compositor's output is
    `output` at its top left).  x() and game_window() speak to Xwayland,
    where the game runs; screenshot() shows the host, what the compositor
    shows; keys and the mouse go through the host."""

    def __init__(self, args=(), output=(1920, 1080), host_size=(2000, 1120), **kwargs):
        super().__init__(args, start=False, screen=host_size, **kwargs)
        self.output = output
        self.host_display = None
        self.xwayland_display = None
        self._root = None
        self._weston = None

    def _open(self):
        super()._open()
        self.host_display = self.xvfb.display
        self._start_weston()
        self.env = dict(self.env, DISPLAY=self.xwayland_display)
        self._wait_shell()
        # weston activates the surface the pointer enters: the pointer comes
        # into its output from outside, as a player's hand brings it.
        self.host("xdotool", "mousemove", str(self.xvfb.size[0] - 1), str(self.xvfb.size[1] - 1))
        self.host("xdotool", "mousemove", str(self.output[0] // 2), str(self.output[1] // 2))
        self.start()

    def _start_weston(self):
        self._root = tempfile.mkdtemp(prefix="gvx-weston-")
        first = self._free_display_number()
        for n in range(first):
            open(os.path.join(self._root, ".X%d-lock" % n), "w").close()
        sockets = os.path.join(self._root, ".X11-unix")
        os.mkdir(sockets)
        os.chmod(sockets, 0o1777)
        runtime = os.path.join(self._root, "run")
        os.mkdir(runtime, 0o700)
        # The shell script runs inside the namespace, where the session's
        # directory is /tmp.
        script = ('mount --bind "$0" /tmp || exit 97\n'
                  'XDG_RUNTIME_DIR=/tmp/run exec weston --backend=x11-backend.so --use-pixman '
                  '--width=%d --height=%d --xwayland --socket=gvx-wayland --idle-time=0 '
                  '--log=/tmp/weston.log\n' % self.output)
        unshare = ["unshare", "-m"] if os.geteuid() == 0 else ["unshare", "-r", "-m"]
        if subprocess.run(unshare + ["true"], capture_output=True).returncode != 0:
            raise unittest.SkipTest("no mount namespace of our own for weston (%s)" % " ".join(unshare))
        self._weston = subprocess.Popen(unshare + ["sh", "-c", script, self._root],
                                        env=dict(self.env, DISPLAY=self.host_display),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, preexec_fn=harness._die_with_parent)
        self.companions.append(self._weston)
        number = harness.wait_until(self._xwayland_number, COMPOSITOR_START, "weston's Xwayland",
                                    interval=0.2)
        self.xwayland_display = ":%s" % number

    def _wait_shell(self):
        """Waits for weston's desktop shell to draw its background: a shell
        still starting takes the keyboard's focus as it comes up."""
        def drawn():
            if self._weston.poll() is not None:
                raise AssertionError("weston ended:\n" + self.weston_log())
            shot = self.screenshot((0, 0, self.output[0] - 1, self.output[1] - 1))
            return sum(1 for x in range(0, self.output[0], 16) if shot.pixel(x, self.output[1] // 2) != (0, 0, 0))
        harness.wait_until(drawn, COMPOSITOR_START, "weston's desktop shell", interval=0.3)

    @staticmethod
    def _free_display_number():
        for n in range(FIRST_XWAYLAND_DISPLAY + os.getpid() % 200, 1000):
            if not os.path.exists("/tmp/.X%d-lock" % n) and not os.path.exists("/tmp/.X11-unix/X%d" % n):
                return n
        raise RuntimeError("no free X display number for Xwayland")

    def _xwayland_number(self):
        if self._weston.poll() is not None:
            raise AssertionError("weston ended (status %s):\n%s" % (self._weston.returncode, self.weston_log()))
        found = re.search(r"xserver listening on display :(\d+)", self.weston_log())
        return found and found.group(1)

    def weston_log(self):
        try:
            with open(os.path.join(self._root, "weston.log"), errors="replace") as f:
                return "".join(l for l in f if "lock file" not in l)
        except OSError:
            return ""

    def close(self):
        try:
            super().close()
        finally:
            if self._root:
                shutil.rmtree(self._root, ignore_errors=True)
                self._root = None

    def host(self, *command):
        return run_x(self.host_display, *command)

    def keydown(self, key):
        self.host("xdotool", "keydown", key)

    def keyup(self, key):
        self.host("xdotool", "keyup", key)

    def mousedown(self, button=1):
        self.host("xdotool", "mousedown", str(button))

    def mouseup(self, button=1):
        self.host("xdotool", "mouseup", str(button))

    def move_mouse(self, dx, dy, times=1):
        command = ["xdotool"]
        for _ in range(times):
            command += ["mousemove_relative", "--", str(dx), str(dy)]
        self.host(*command)

    def output_shot(self):
        """What the compositor's output shows."""
        return self.screenshot((0, 0, self.output[0] - 1, self.output[1] - 1))

    def wait_picture(self, share, timeout=WINDOW_START):
        """Waits until the game's ground covers at least `share` of the
        output, and returns that shot."""
        seen = []

        def look():
            if not self.running():
                raise AssertionError("the game ended (status %s)\n%s" % (self.process.poll(), self.log()))
            shot = self.output_shot()
            seen[:] = [ground_share(shot)]
            return shot if seen[0] >= share else None
        try:
            return harness.wait_until(look, timeout, "the game's picture on the compositor", interval=0.3)
        except harness.Timeout:
            windows = self.x("xwininfo", "-root", "-tree").stdout
            raise AssertionError("the ground covered %s of the output, not %s\nlog:\n%s\nwindows:\n%s"
                                 % (seen, share, self.log(), windows)) from None
