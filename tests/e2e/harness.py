"""Drives the real gvx binary under a private Xvfb, the way a player would.

Each Session gets its own X server on a free display number, a fresh working
directory holding the nine pictures, and the game started there with the
arguments given.  Keys and the mouse go through xdotool.  A screenshot is one
GetImage request on a connection of the harness's own to the X server
(XConnection, on python3-xlib), which takes milliseconds.  Everything started is killed when the session closes, and every wait has a
timeout so nothing hangs.

The binary comes from the first command-line argument of a test file or from
the GVX_BINARY environment variable; the pictures from GVX_PICTURES, or the
binary's own directory (the build puts them side by side).

The standard library and python3-xlib.
"""

import ctypes
import importlib.util
import os
import re
import select
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

from Xlib import X, error as xerror, protocol
from Xlib import display as xdisplay
from Xlib.ext import xtest



def _string_constants(header):
    """{NAME: "text"} of the game's header src/`header`, from its lines
    `constexpr const char *NAME = "text";`, in their order."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                        "src", header)
    with open(path) as f:
        return dict(re.findall(r'^constexpr const char \*([A-Z_]+) = "([^"]+)";$', f.read(), re.M))


def _game_picture_names():
    """The game's own list of its nine picture files, from src/picture_names.h:
    {"GROUND_PICTURE": "bground.tga", ...} in the game's order."""
    names = {k: v for k, v in _string_constants("picture_names.h").items() if k.endswith("_PICTURE")}
    if len(names) != 9:
        raise RuntimeError("src/picture_names.h names %d pictures, not nine" % len(names))
    return names


PICTURES = _game_picture_names()
PICTURE_NAMES = tuple(PICTURES.values())
WINDOW_TITLE = _string_constants("desktop.h")["WINDOW_TITLE"]


def game_facts():
    """What the build's game_facts wrote from the game's own code (its statuses,
    texts, boxes and start): the module GVX_FACTS names, or the one the build
    puts beside the tests, found from the game's binary in build/game/."""
    global _facts
    if _facts is None:
        path = os.environ.get("GVX_FACTS")
        if not path:
            binary = os.environ.get("GVX_BINARY") or \
                next((a for a in sys.argv[1:2] if not a.startswith("-")), None)
            if binary is None:
                raise RuntimeError("GVX_FACTS is not set, and no game binary is named")
            path = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(binary))),
                                "tests", "e2e", "gvx_facts.py")
        found = importlib.util.spec_from_file_location("gvx_facts", path)
        _facts = importlib.util.module_from_spec(found)
        found.loader.exec_module(_facts)
    return _facts


_facts = None


def __getattr__(name):
    """The game's facts read as the harness's own names (harness.PAUSE_BOX),
    loaded at their first use."""
    if name.startswith("__"):
        raise AttributeError(name)
    facts = game_facts()
    if name == "PLAYER_SCREEN":   # where the player stands on the screen at the start
        return (facts.PLAYER_START[0] - facts.SCREEN_START[0],
                facts.PLAYER_START[1] - facts.SCREEN_START[1])
    try:
        return getattr(facts, name)
    except AttributeError:
        raise AttributeError("module 'harness' has no attribute %r" % name) from None


SCREEN_W, SCREEN_H = 800, 600
PLAYFIELD_BOTTOM = SCREEN_H - 65   # last row of the play field
HUD_TOP = SCREEN_H - 64            # first row of the heads-up display band

# How long a key or button is held: the game polls held states and the
# library reads X events in batches of about 10 ms, so a quick tap is missed.
HOLD = 0.1
# A press that has to be seen even by a game starved of the processor for a
# while.
FIRM_HOLD = 0.4


# ----------------------------------------------------------------- locating the game

def game_binary():
    path = os.environ.get("GVX_BINARY")
    if not path:
        raise unittest.SkipTest("GVX_BINARY is not set (pass the gvx path as the first argument)")
    return os.path.abspath(path)


def picture_dir():
    return os.path.abspath(os.environ.get("GVX_PICTURES") or os.path.dirname(game_binary()))


def main():
    """Entry point of a test file: `python3 test_x.py path/to/gvx [unittest args]`."""
    # A TERM (from a test runner's timeout) unwinds the sessions, which stop
    # their game and X server.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    args = sys.argv[1:]
    if args and not args[0].startswith("-"):
        os.environ["GVX_BINARY"] = args.pop(0)
    scratch = os.environ.get("GVX_E2E_SCRATCH")
    if scratch:
        use_scratch(scratch)
    try:
        unittest.main(module="__main__", argv=[sys.argv[0]] + args, verbosity=2)
    finally:
        if scratch:
            shutil.rmtree(scratch, ignore_errors=True)


def use_scratch(directory):
    """Puts every temporary file of the test run, and of the programs it
    starts, in `directory` (in the build tree), emptied first of what a run
    killed outright left there; the run removes it at its end, passed or not."""
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    os.environ["TMPDIR"] = directory
    tempfile.tempdir = None   # read TMPDIR again


# ----------------------------------------------------------------- colours

def on_screen(r, g, b):
    """The colour a makecol(r, g, b) of the game's 16-bit mode reads back as
    from the 24-bit server: 5 bits of red and blue, 6 of green, widened again."""
    r5, g6, b5 = r >> 3, g >> 2, b >> 3
    return ((r5 << 3) | (r5 >> 2), (g6 << 2) | (g6 >> 4), (b5 << 3) | (b5 >> 2))


def close(a, b, tol=3):
    return all(abs(x - y) <= tol for x, y in zip(a, b))


BLACK = on_screen(0, 0, 0)
WHITE = on_screen(255, 255, 255)
GREY = on_screen(127, 127, 127)
BLUE = on_screen(0, 0, 255)
RED = on_screen(255, 0, 0)
BEAM_RED = on_screen(127, 0, 0)
ORANGE = on_screen(255, 127, 0)
YELLOW = on_screen(255, 255, 0)
MAGENTA = (255, 0, 255)


# ----------------------------------------------------------------- what the game says and shows

def before_usage(text):
    """What stands before the usage text when `text` (standard error) ends with
    it, else None.  The usage is known by its first line and its number of lines:
    its words are the unit tests' to judge."""
    facts = game_facts()
    lines = text.splitlines(True)
    if len(lines) < facts.USAGE_LINES or not text.endswith("\n"):
        return None
    start = len(lines) - facts.USAGE_LINES
    if lines[start] != facts.USAGE_FIRST_LINE + "\n":
        return None
    return "".join(lines[:start])


LIBRARY_ID = r"Allegro \d+\.\d+\.\d+.*"
# The log's lines before the command line is read, in order: every run that
# reaches the parser leaves at least these on disk.
LOG_BEFORE_OPTIONS = [
    r"\[\+\+\]  Using log file game_log\.txt",
    r"\[\+\+\]  Using " + LIBRARY_ID,
    r"\[\+\+\]  Welcome to my Morvask entry !",
    r"\[II\]  Setting up signal handler",
    r"\[II\]  Parsing commandline",
]
# Then, up to the request for a graphics mode, and once a mode is set.
LOG_BEFORE_MODE = LOG_BEFORE_OPTIONS + [
    r"\[\+\+\]  Starting game",
    r"\[II\]  Requesting graphics mode",
]
LOG_BUILDING_WORLD = [r"\[II\]  Setting up subbitmaps", r"\[II\]  Initializing data"]
TIMER_LINE = "[II]  Setting up game timer"


# ----------------------------------------------------------------- pictures and screenshots

class Image:
    """An RGB picture: rows of (r, g, b) tuples.  A screenshot also has
    `taken`, the (start, end) of the capture on the monotonic clock: the
    screen showed this picture at some moment in between.  Given make_row
    instead of rows, a row is made when it is first looked at, so that a
    glance at a few pixels of a fresh screenshot costs next to nothing."""

    def __init__(self, width, height, rows=None, make_row=None):
        self.width, self.height = width, height
        self._rows, self._make_row, self._made = rows, make_row, {}
        self.taken = None

    @property
    def rows(self):
        if self._rows is None:
            self._rows = [self._made[y] if y in self._made else self._make_row(y)
                          for y in range(self.height)]
        return self._rows

    @property
    def at(self):
        """Middle of the capture's span."""
        return (self.taken[0] + self.taken[1]) / 2

    def pixel(self, x, y):
        if self._rows is not None:
            return self._rows[y][x]
        row = self._made.get(y)
        if row is None:
            row = self._made[y] = self._make_row(y)
        return row[x]

    def inside(self, x, y):
        return 0 <= x < self.width and 0 <= y < self.height

    def count(self, colour, box=None, tol=3):
        """Pixels close to `colour` within box (x0, y0, x1, y1), ends included."""
        x0, y0, x1, y1 = box or (0, 0, self.width - 1, self.height - 1)
        return sum(1 for y in range(y0, y1 + 1) for x in range(x0, x1 + 1)
                   if close(self.rows[y][x], colour, tol))

    def differing(self, other, box=None, tol=3):
        """Pixels of box that differ from the same pixels of `other`."""
        x0, y0, x1, y1 = box or (0, 0, self.width - 1, self.height - 1)
        return sum(1 for y in range(y0, y1 + 1) for x in range(x0, x1 + 1)
                   if not close(self.rows[y][x], other.rows[y][x], tol))


def _mask_shift(mask):
    shift = 0
    while mask and not mask & 1:
        mask >>= 1
        shift += 1
    return shift, mask


def _byte_lanes(masks, step, endian):
    """Byte offsets within a pixel of channels that each fill one byte."""
    lanes = []
    for mask in masks:
        shift, bits = _mask_shift(mask)
        if bits != 0xFF or shift % 8:
            return None
        lane = shift // 8
        lanes.append(lane if endian == "little" else step - 1 - lane)
    return lanes


def _zpixmap_row_maker(data, width, bytes_per_line, bits_per_pixel, endian, masks):
    """A function giving row y, as (r, g, b) tuples, of a ZPixmap of 24 or
    32 bits a pixel."""
    if bits_per_pixel not in (24, 32):
        raise ValueError("unsupported %d bits per pixel" % bits_per_pixel)
    step = bits_per_pixel // 8
    shifts = [_mask_shift(m) for m in masks]

    def widen(value, bits_mask):
        # A channel of fewer than 8 bits is widened to 0..255.
        return value * 255 // bits_mask if bits_mask != 255 else value

    def line(y):
        start = y * bytes_per_line
        return data[start:start + width * step]

    lanes = _byte_lanes(masks, step, endian)
    if lanes is not None:
        # Every channel is a whole byte: slice the lanes out of each line.
        r, g, b = lanes

        def sliced(y):
            pixels = line(y)
            return list(zip(pixels[r::step], pixels[g::step], pixels[b::step]))
        return sliced

    def unpacked(y):
        pixels = line(y)
        return [tuple(widen((v >> s) & m, m) for s, m in shifts)
                for v in (int.from_bytes(pixels[x:x + step], endian)
                          for x in range(0, width * step, step))]
    return unpacked


def load_picture(path):
    """Reads a picture the project's tools write: a 24-bit BMP or an
    uncompressed 24-bit TGA (the game's pictures), rows of (r, g, b); or an
    8-bit RGBA PNG (the icons, the README's screenshot), rows of (r, g, b, a)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] == PNG_SIGNATURE:
        return _png_image(path, data)
    if path.endswith(".bmp"):
        return _bmp_image(path, data)
    return _tga_image(path, data)


def _bmp_image(path, data):
    offset = struct.unpack("<I", data[10:14])[0]
    width, height = struct.unpack("<ii", data[18:26])
    bpp = struct.unpack("<H", data[28:30])[0]
    if bpp != 24:
        raise ValueError("%s: %d bits per pixel" % (path, bpp))
    bottom_up = height > 0
    height = abs(height)
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height):
        src = height - 1 - y if bottom_up else y
        line = data[offset + src * stride: offset + src * stride + width * 3]
        rows.append([(line[i + 2], line[i + 1], line[i]) for i in range(0, width * 3, 3)])
    return Image(width, height, rows)


def _tga_image(path, data):
    id_len, _cmap_type, image_type = data[0], data[1], data[2]
    width, height = struct.unpack("<HH", data[12:16])
    bpp, descriptor = data[16], data[17]
    if image_type != 2 or bpp != 24:
        raise ValueError("%s: TGA type %d, %d bits" % (path, image_type, bpp))
    offset = 18 + id_len
    top_down = bool(descriptor & 0x20)
    rows = []
    for y in range(height):
        src = y if top_down else height - 1 - y
        line = data[offset + src * width * 3: offset + (src + 1) * width * 3]
        rows.append([(line[i + 2], line[i + 1], line[i]) for i in range(0, width * 3, 3)])
    return Image(width, height, rows)


PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def _png_image(path, data):
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour_type, _, _, interlace = header
    if (depth, colour_type, interlace) != (8, 6, 0):
        raise ValueError("%s: depth %d, colour type %d, interlace %d"
                         % (path, depth, colour_type, interlace))
    raw = zlib.decompress(idat)
    stride, bpp = width * 4, 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, line = line[0], bytearray(line[1:])
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up = previous[i]
            corner = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                best = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + best) & 0xFF
        rows.append([tuple(line[i:i + 4]) for i in range(0, stride, 4)])
        previous = line
    return Image(width, height, rows)


def game_picture(name):
    return load_picture(os.path.join(picture_dir(), name))


# ----------------------------------------------------------------- waiting

class Timeout(AssertionError):
    pass


def wait_until(predicate, timeout, what, interval=0.05):
    """Polls predicate until it returns something true; returns that value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Timeout("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def box_outline_shown(shot, box):
    """True when the top and left edges of `box` are drawn blue, as the pause
    box and the help panel are."""
    x0, y0, x1, y1 = box
    edge = [(x, y0) for x in range(x0, x1 + 1, 4)] + [(x0, y) for y in range(y0, y1 + 1, 4)]
    return all(close(shot.pixel(x, y), BLUE, 2) for x, y in edge)


def backtrace(pid):
    """Every thread's stack of a game that did not end, for the failure's message."""
    if shutil.which("gdb") is None:
        return "(no gdb to backtrace the hung game)"
    try:
        result = subprocess.run(["gdb", "-batch", "-ex", "thread apply all bt", "-p", str(pid)],
                                capture_output=True, text=True, timeout=60)
        return result.stdout[-6000:] + result.stderr[-1000:]
    except subprocess.TimeoutExpired:
        return "(gdb timed out)"


# ----------------------------------------------------------------- the X server

class Xvfb:
    """A private X server on a display number nobody else holds."""

    FIRST, SPAN = 200, 700

    def __init__(self, size=None, depth=24):
        self.process = None
        self.number = None
        self.size = size or (SCREEN_W, SCREEN_H)
        self.depth = depth
        self.log = tempfile.TemporaryFile()

    @property
    def display(self):
        return ":%d" % self.number

    # The servers of one test process pick their display numbers alike, from
    # its process id: its threads start them one at a time.
    _starting = threading.Lock()

    def start(self):
        with self._starting:
            return self._start()

    def _start(self):
        base = self.FIRST + (os.getpid() * 7) % self.SPAN
        for attempt in range(40):
            number = self.FIRST + (base - self.FIRST + attempt * 13) % self.SPAN
            if os.path.exists("/tmp/.X%d-lock" % number) or \
                    os.path.exists("/tmp/.X11-unix/X%d" % number):
                continue
            process = subprocess.Popen(
                ["Xvfb", ":%d" % number, "-screen", "0",
                 "%dx%dx%d" % (self.size[0], self.size[1], self.depth),
                 "-nolisten", "tcp", "-noreset"],
                stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                preexec_fn=_die_with_parent)
            if self._ready(process, number):
                self.process, self.number = process, number
                return self
            stop_process(process)   # lost a race for this number: try another
        raise RuntimeError("no free X display found")

    def _ready(self, process, number, timeout=10.0):
        env = dict(os.environ, DISPLAY=":%d" % number)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if process.poll() is not None:
                return False
            if os.path.exists("/tmp/.X11-unix/X%d" % number):
                probe = subprocess.run(["xwininfo", "-root"], env=env, capture_output=True,
                                       timeout=5)
                if probe.returncode == 0:
                    # Another session (a thread of this test, say) may have
                    # started its server on the same number a moment earlier:
                    # the one answering is ours only if it holds the lock.
                    return self._lock_owner(number) == process.pid
            time.sleep(0.05)
        return False

    @staticmethod
    def _lock_owner(number):
        try:
            with open("/tmp/.X%d-lock" % number) as f:
                return int(f.read().strip() or 0)
        except (OSError, ValueError):
            return None

    def stop(self):
        if self.process is not None:
            stop_process(self.process)
            self.process = None
        self.log.close()

    # `with Xvfb() as x:` starts the server and stops it at the end.
    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False

    def x(self, *command, timeout=20):
        """Runs an X client against this server."""
        return subprocess.run(list(command), env=dict(os.environ, DISPLAY=self.display),
                              capture_output=True, text=True, timeout=timeout)

    def game_window(self):
        """The game's window if it is on the screen now, else None."""
        return find_game_window(self.x)

    def end_with(self, sig, timeout=10.0):
        """Ends the server with `sig`, as the end of a desktop session or a
        crash would, while its clients still run, and waits for it.  A server
        killed outright leaves its lock file and socket behind: they are
        removed, so that the display number is free for the next server."""
        self.process.send_signal(sig)
        self.process.wait(timeout=timeout)
        lock = "/tmp/.X%d-lock" % self.number
        try:
            with open(lock) as f:
                owner = int(f.read().strip() or 0)
        except (OSError, ValueError):
            return
        if owner == self.process.pid:
            for path in (lock, "/tmp/.X11-unix/X%d" % self.number):
                try:
                    os.unlink(path)
                except OSError:
                    pass


def find_game_window(run_x):
    """The game's window once it is on the screen: its named window in a
    windowed mode, or the full-screen window the library maps over the root;
    None before.  run_x runs an X client and returns its completed process."""
    def viewable(window):
        return "IsViewable" in run_x("xwininfo", "-id", str(window)).stdout
    named = run_x("xdotool", "search", "--name", WINDOW_TITLE).stdout.split()
    if not named:
        return None
    for window in named:
        if viewable(window):
            return window
    for line in run_x("xwininfo", "-root", "-children").stdout.splitlines():
        m = re.match(r"\s+(0x[0-9a-f]+) .*\s(\d+)x(\d+)\+0\+0", line)
        if m and (int(m.group(2)), int(m.group(3))) == (SCREEN_W, SCREEN_H) \
                and viewable(m.group(1)):
            return m.group(1)
    return None


def _as_os_error(call):
    """An X call whose broken connection raises OSError, as a socket's would:
    the callers tell a server gone from a fault of their own by that."""
    def guarded(*args, **kwargs):
        try:
            return call(*args, **kwargs)
        except (xerror.ConnectionClosedError, xerror.DisplayError) as fault:
            raise OSError(str(fault)) from None
        except xerror.XError as fault:
            raise OSError("X error: %s" % fault) from None
    guarded.__doc__ = call.__doc__
    return guarded


class XConnection:
    """A connection of the tests' own to the X server.  A screenshot is one
    GetImage request on it, so the moment it shows lies between sending the
    request and its answer: milliseconds, where starting an `xwd` on a busy
    machine takes up to half a second."""

    FROM_A_PAGER = 2   # the source of a request to the window manager, as wmctrl sends

    @_as_os_error
    def __init__(self, number):
        self.display = xdisplay.Display(":%d" % number)
        screen = self.display.screen()
        self.root = screen.root.id
        self._root = screen.root
        self.width, self.height = screen.width_in_pixels, screen.height_in_pixels
        info = self.display.display.info
        self.formats = {f.depth: (f.bits_per_pixel, f.scanline_pad) for f in info.pixmap_formats}
        self.endian = "little" if info.image_byte_order == X.LSBFirst else "big"
        self.masks = next((v.red_mask, v.green_mask, v.blue_mask)
                          for d in screen.allowed_depths for v in d.visuals
                          if v.visual_id == screen.root_visual)
        self._xfixes_ready = False

    def _window(self, window):
        return self.display.create_resource_object("window", int(window))

    @_as_os_error
    def grab(self, box=None, drawable=None):
        """The root window's pixels in box (x0, y0, x1, y1), ends included,
        or the whole screen; the Image's `taken` spans the request.  Given
        the id of another drawable of the root's depth (a window, a pixmap),
        its pixels in box."""
        x0, y0, x1, y1 = box or (0, 0, self.width - 1, self.height - 1)
        width, height = x1 - x0 + 1, y1 - y0 + 1
        target = self._root if drawable is None else \
            self.display.create_resource_object("pixmap", int(drawable))
        start = time.monotonic()
        reply = target.get_image(x0, y0, width, height, X.ZPixmap, 0xFFFFFFFF)
        end = time.monotonic()
        bits, pad = self.formats[reply.depth]
        bytes_per_line = (width * bits + pad - 1) // pad * pad // 8
        image = Image(width, height, make_row=_zpixmap_row_maker(
            reply.data, width, bytes_per_line, bits, self.endian, self.masks))
        image.taken = (start, end)
        return image

    @_as_os_error
    def intern_atom(self, name):
        return self.display.intern_atom(name)

    @_as_os_error
    def send_client_message(self, window, kind, data, width=32, to=None, mask=0):
        """A client message about `window`, of `kind`, sent as another client
        sends it to `to` (the window itself when None) with event `mask`:
        five 32-bit data words, or with `width` 8 twenty bytes."""
        body = list(data) + [0] * ((5 if width == 32 else 20) - len(data))
        if width == 8:
            body = bytes(d & 255 for d in body)
        event = protocol.event.ClientMessage(window=self._window(window), client_type=kind,
                                             data=(width, body))
        (self._window(window) if to is None else to).send_event(event, event_mask=mask)
        self.display.flush()

    @_as_os_error
    def ask_to_close(self, window):
        """Asks the window manager to close `window`, as `wmctrl -c` does, and
        returns once the X server has passed the request on: a few
        milliseconds, where starting wmctrl on a busy machine takes many more."""
        self.send_client_message(window, self.intern_atom("_NET_CLOSE_WINDOW"),
                                 [0, self.FROM_A_PAGER], to=self._root,
                                 mask=X.SubstructureNotifyMask | X.SubstructureRedirectMask)
        self.display.sync()

    @_as_os_error
    def listen_to_root(self):
        """Selects SubstructureNotify on the root window: the answer to a
        ping, sent there with that mask, then reaches us.  (A window
        manager's SubstructureRedirect would also take over the mapping of
        every window, so it is left out.)"""
        self._root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.display.sync()

    def ping(self, window, stamp):
        """Sends `window` a _NET_WM_PING as a window manager does: a
        WM_PROTOCOLS client message to the window itself, with no event
        mask, holding the ping, a time stamp and the window.  No reply is
        waited for, which would pass over the answer should it come first."""
        protocols, ping = self.intern_atom("WM_PROTOCOLS"), self.intern_atom("_NET_WM_PING")
        self.send_client_message(window, protocols, [ping, stamp, int(window)])

    @_as_os_error
    def wait_client_message(self, timeout):
        """The next client message a client sent to a window we listen to:
        (window, type, the five data words); None when none came in time.
        Other events are passed over."""
        deadline = time.monotonic() + timeout
        while True:
            while self.display.pending_events():
                event = self.display.next_event()
                if event.type == X.ClientMessage and event.send_event and event.data[0] == 32:
                    return event.window.id, event.client_type, tuple(event.data[1])
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            select.select([self.display.fileno()], [], [], left)

    @_as_os_error
    def pointer_shown(self):
        """Whether the X server draws a pointer now: its cursor image (XFixes)
        has a pixel that is not wholly transparent."""
        if not self._xfixes_ready:
            self.display.xfixes_query_version()   # XFixes answers a client that asked first
            self._xfixes_ready = True
        image = self.display.xfixes_get_cursor_image(self._root)
        return any(pixel >> 24 for pixel in image.cursor_image)

    @_as_os_error
    def pointer_free(self):
        """Whether another client may take the pointer now: no grab holds it."""
        taken = self._root.grab_pointer(False, 0, X.GrabModeAsync, X.GrabModeAsync,
                                        X.NONE, X.NONE, X.CurrentTime) == X.GrabSuccess
        if taken:
            self.display.ungrab_pointer(X.CurrentTime)
        self.display.sync()
        return taken

    @_as_os_error
    def move_pointer(self, dx, dy):
        """Relative motion through XTEST, sent at once."""
        xtest.fake_input(self.display, X.MotionNotify, detail=True, x=dx, y=dy)
        self.display.flush()

    def move_pointer_to(self, x, y):
        """Motion to a point of the screen through XTEST, sent at once."""
        xtest.fake_input(self.display, X.MotionNotify, detail=False, root=self.root, x=x, y=y)
        self.display.flush()

    @_as_os_error
    def pointer_position(self):
        """Where the pointer stands on the screen."""
        reply = self._root.query_pointer()
        return reply.root_x, reply.root_y

    @_as_os_error
    def sync(self):
        """Returns once the X server has handled everything sent before."""
        self.display.sync()

    def close(self):
        try:
            self.display.close()
        except xerror.ConnectionClosedError:
            pass


def x_connection(display):
    """An XConnection to `display` (":N")."""
    return XConnection(int(display.lstrip(":")))


def _die_with_parent():
    """Run in the child before exec: the kernel kills it if we die first."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)   # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def _in_a_group_of_its_own():
    """A process group whose parent, the test, stands in the same session:
    the system then carries out a stop asked from a terminal (SIGTSTP),
    which it drops for a group left without one (how a test runner may have
    started the test)."""
    os.setpgid(0, 0)
    _die_with_parent()


def stop_process(process, grace=3.0):
    """Ends a process we started: TERM, then KILL if it lingers; its status."""
    if process.poll() is not None:
        return process.returncode
    try:
        process.send_signal(signal.SIGTERM)
        return process.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        process.kill()
        return process.wait(timeout=grace)


# ----------------------------------------------------------------- a game session

def copy_pictures(directory):
    for name in PICTURE_NAMES:
        shutil.copy(os.path.join(picture_dir(), name), directory)


# ----------------------------------------------------------------- other users

def others_may_enter(path):
    """Whether every directory from the root down to `path` lets in a user
    who neither owns it nor is in its group."""
    path = os.path.realpath(path)
    while True:
        if not os.stat(path).st_mode & stat.S_IXOTH:
            return False
        if path == os.path.dirname(path):
            return True
        path = os.path.dirname(path)


def directory_for_other_users(prefix):
    """A fresh directory, 0755, that a test may fill with what another user
    runs: in the run's own temporary directory when others may enter it, else
    in the system's (a checkout inside a private home is closed to them). The
    caller removes it; SkipTest names the closed places when there is none."""
    closed = []
    for parent in dict.fromkeys((tempfile.gettempdir(), "/tmp", "/var/tmp")):
        if os.path.isdir(parent) and others_may_enter(parent):
            directory = tempfile.mkdtemp(prefix=prefix, dir=parent)
            os.chmod(directory, 0o755)
            return directory
        closed.append(parent)
    raise unittest.SkipTest("no directory another user may enter: %s are closed to them"
                            % ", ".join(closed))


class Session:
    """One run of the game under its own X server.

        with Session(["-l", "3"]) as game:
            game.wait_started()
            game.key("Escape")
            assert game.wait_exit() == 0

    cwd_setup(directory) is called after the pictures are copied into the
    fresh working directory, to change or remove files before the start.
    With display=False no X server is started and DISPLAY is unset; with
    start=False the game waits for start().  The game's standard output and
    log are block-buffered files, so their lines are there once it has ended;
    stdout(), stderr() and log() stay readable after the session closes.
    """

    def __init__(self, args=(), cwd_setup=None, env=None, display=True, start=True,
                 screen=None, wrapper=(), command=None):
        self.args = list(args)
        self.wrapper = list(wrapper)   # a command the game runs under (strace, say)
        # command(workdir): the words that start the game in place of the
        # binary itself (a copy of it, as another user)
        self.command = command
        self.stderr_to = None   # a file descriptor for the game's standard error, else a file
        self.screen = screen   # the X server's (width, height), 800 x 600 if None
        self.companions = []   # other X clients of the session, stopped before the server
        self.cwd_setup = cwd_setup
        self.extra_env = env or {}
        self.use_display = display
        self.xvfb = None
        self.process = None
        self.returncode = None
        self.workdir = None
        self._start = start
        self._kept = {}
        self._x = None      # our X connection for screenshots
        self.own_group = False  # the game in a process group of its own

    # -- life cycle

    def __enter__(self):
        try:
            self._open()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _open(self):
        self.workdir = tempfile.mkdtemp(prefix="gvx-e2e-")
        copy_pictures(self.workdir)
        if self.cwd_setup:
            self.cwd_setup(self.workdir)
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        if self.use_display:
            self.xvfb = Xvfb(self.screen).start()
            env["DISPLAY"] = self.xvfb.display
        env.update(self.extra_env)
        self.env = env
        if self._start:
            self.start()

    def start(self):
        self._stdout = open(os.path.join(self.workdir, "stdout.txt"), "wb")
        self._stderr = open(os.path.join(self.workdir, "stderr.txt"), "wb")
        game = self.command(self.workdir) if self.command else [game_binary()]
        self.process = subprocess.Popen(
            self.wrapper + game + self.args, cwd=self.workdir, env=self.env,
            stdin=subprocess.DEVNULL, stdout=self._stdout,
            stderr=self._stderr if self.stderr_to is None else self.stderr_to,
            preexec_fn=_in_a_group_of_its_own if self.own_group else _die_with_parent)

    def close(self):
        if self.process is not None:
            code = stop_process(self.process)
            if self.returncode is None:
                self.returncode = code
            self._stdout.close()
            self._stderr.close()
            for name in ("stdout.txt", "stderr.txt", "game_log.txt"):
                self._kept[name] = self._read(name)
        if self._x is not None:
            self._x.close()
        self._x = None
        for companion in self.companions:
            stop_process(companion)
        self.companions = []
        if self.xvfb is not None:
            self.xvfb.stop()
            self.xvfb = None
        if self.workdir and not os.environ.get("GVX_E2E_KEEP"):
            shutil.rmtree(self.workdir, ignore_errors=True)

    def running(self):
        return self.process is not None and self.process.poll() is None

    def wait_exit(self, timeout=10.0):
        """Waits for the game to end by itself; returns its exit status as the
        shell shows it (0..255), or minus the signal that killed it."""
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Timeout("the game did not end within %.1f s" % timeout) from None
        self.returncode = code
        return self.returncode

    # -- what the game wrote

    def send_signal(self, sig):
        self.process.send_signal(sig)

    def _read(self, name):
        if name in self._kept:
            return self._kept[name]
        path = os.path.join(self.workdir, name)
        if not os.path.exists(path):
            return ""
        with open(path, "rb") as f:
            return f.read().decode("latin-1")

    def stdout(self):
        return self._read("stdout.txt")

    def stderr(self):
        return self._read("stderr.txt")

    def log(self):
        return self._read("game_log.txt")

    # -- X

    def x(self, *command, timeout=10):
        result = subprocess.run(list(command), env=self.env, capture_output=True, text=True,
                                timeout=timeout)
        return result

    def _viewable(self, window):
        return "IsViewable" in self.x("xwininfo", "-id", str(window)).stdout

    def game_window(self, timeout=10.0):
        """The window id once the game's screen is up: its named window in a
        windowed mode, or the fullscreen window the library maps over the root."""
        def look():
            if not self.running():
                raise AssertionError("the game ended while starting (status %s)\nstderr:\n%s"
                                     % (self.process.returncode, self.stderr()))
            return find_game_window(self.x)
        return wait_until(look, timeout, "the game's window", interval=0.1)

    def screenshot(self, box=None):
        """The screen, or the part of it in box (x0, y0, x1, y1), with the span
        of the capture in its `taken`."""
        if self._x is None:
            self._x = x_connection(self._shown_on())
        try:
            return self._x.grab(box)
        except OSError as fault:
            return self._grab_again(box, fault)

    def _shown_on(self):
        """The X server whose screen shows what a player sees: the session's
        own, which a compositor's X server for its clients only nests in."""
        return self.xvfb.display if self.xvfb is not None else self.env["DISPLAY"]

    def _grab_again(self, box, fault):
        """A capture whose connection broke: on a new connection if the X
        server still runs, else a failure that says the server is gone."""
        self._x.close()
        self._x = None
        if self.xvfb is not None and self.xvfb.process.poll() is not None:
            raise AssertionError("the X server ended (%s)" % fault) from None
        self._x = x_connection(self._shown_on())
        return self._x.grab(box)

    def wait_shot(self, predicate, timeout=10.0, box=None, interval=0.02):
        """Takes screenshots until predicate(shot) holds and returns that shot.
        At the deadline it returns the last shot taken, so that the test's own
        assertions on it say what went wrong."""
        deadline = time.monotonic() + timeout
        while True:
            shot = self.screenshot(box)
            if predicate(shot) or time.monotonic() > deadline:
                return shot
            time.sleep(interval)

    def wait_started(self, timeout=15.0):
        """Waits for the window and the first frame (the tiled ground fills the
        play field, so its middle row is no longer black), whole: a frame goes
        to the window in strips of rows, top first, so the year on the panel
        at the bottom tells that its last strip is in."""
        self.game_window(timeout)

        def drawn():
            shot = self.screenshot()
            lit = sum(1 for x in range(0, SCREEN_W, 8) if shot.pixel(x, 300) != BLACK)
            return shot if lit > SCREEN_W // 8 // 2 and year_shown(shot) else None
        return wait_until(drawn, timeout, "the first frame", interval=0.1)

    def keydown(self, key):
        self.x("xdotool", "keydown", key)

    def keyup(self, key):
        self.x("xdotool", "keyup", key)

    def key(self, key, hold=HOLD):
        """Presses and holds a key long enough for the game's polling to see it."""
        self.keydown(key)
        time.sleep(hold)
        self.keyup(key)

    def mousedown(self, button=1):
        self.x("xdotool", "mousedown", str(button))

    def mouseup(self, button=1):
        self.x("xdotool", "mouseup", str(button))

    def click(self, button=1, hold=HOLD):
        self.mousedown(button)
        time.sleep(hold)
        self.mouseup(button)

    def key_until(self, key, predicate, timeout=10.0, at_least=0.0, box=None):
        """Holds a key until a screenshot (of box, if given) shows its effect,
        and at least `at_least` seconds; returns the first shot that showed it
        (or the last one taken, at the deadline)."""
        self.keydown(key)
        pressed = time.monotonic()
        try:
            shot = self.wait_shot(predicate, timeout, box=box)
            time.sleep(max(0.0, pressed + at_least - time.monotonic()))
            return shot
        finally:
            self.keyup(key)

    def button_until(self, button, predicate, timeout=10.0, box=None):
        """Holds a mouse button until a screenshot (of box, if given) shows its
        effect; returns that shot (or the last one taken, at the deadline)."""
        self.mousedown(button)
        try:
            return self.wait_shot(predicate, timeout, box=box, interval=0.005)
        finally:
            self.mouseup(button)

    def press_until(self, key, predicate, what, hold=FIRM_HOLD, attempts=3, patience=10.0):
        """Presses a key firmly until a screenshot shows its effect, and
        returns that shot.  A game starved of the processor can miss even a
        firm press, so a press whose effect has not shown after `patience`
        seconds is made again; a screen that shows up only once the key is
        let go (the pause and help screens) is waited for after the release.
        The patience is long: most keys here toggle a screen, and a press made
        again just before a slow game shows the first one's effect undoes it."""
        for _ in range(attempts):
            self.key(key, hold=hold)
            shot = self.wait_shot(predicate, timeout=patience)
            if predicate(shot):
                return shot
        raise Timeout("%s did not show after %d presses of %s" % (what, attempts, key))

    def quit_with_escape(self, timeout=15.0):
        """Holds ESC until the game has ended, however late a starved game
        looks at its keys; returns the exit status."""
        self.keydown("Escape")
        try:
            return self.wait_exit(timeout)
        finally:
            self.keyup("Escape")

    def start_client(self, *command):
        """Starts another X client on the session's display (a window manager,
        a window to take the focus); it is stopped when the session closes."""
        process = subprocess.Popen(list(command), env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   preexec_fn=_die_with_parent)
        self.companions.append(process)
        return process

    def start_window_manager(self, timeout=10.0):
        """Starts Debian's openbox, with its stock configuration, or the
        window manager GVX_TEST_WM names (a command, e.g. "fluxbox"), and
        waits until it manages the screen."""
        self.start_client(*os.environ.get("GVX_TEST_WM", "openbox --sm-disable").split())
        wait_until(lambda: self.x("wmctrl", "-m").returncode == 0, timeout,
                   "the window manager")

    def move_mouse(self, dx, dy, times=1):
        """Relative motion, `times` moves in a row from one xdotool: the game
        reads it as mickeys."""
        command = ["xdotool"]
        for _ in range(times):
            command += ["mousemove_relative", "--", str(dx), str(dy)]
        self.x(*command)


def run_game(args=(), cwd_setup=None, env=None, display=True, timeout=15.0):
    """Runs the game to its own end, with no input, and returns a Result with
    its exit status, standard output, standard error and game_log.txt."""
    session = Session(args, cwd_setup=cwd_setup, env=env, display=display)
    with session:
        session.wait_exit(timeout)
        result = Result(session.returncode, session.stdout(), session.stderr(), session.log())
    return result


class Result:
    def __init__(self, returncode, stdout, stderr, log):
        self.returncode, self.stdout, self.stderr, self.log = returncode, stdout, stderr, log

    def __repr__(self):
        return "Result(status=%r)" % self.returncode


# ----------------------------------------------------------------- the year on the panel

# The year is printed in red on black after the white "Year" at the bottom left.
# It is judged only by its pixels changing: the game's drawing of it is the unit
# tests' (HudTest.YearAndFatePointsFollowTheGame); where it stands, the facts'
# YEAR_BOX (harness.YEAR_BOX), the box round the ink of every year.
# A turn of the year is 40 ticks, 0.4 s at the clock's quicker pace of 100 ticks a
# second: looks at the year that close together miss no turn between them.
TRUSTED_GAP = 0.25
YEAR_INK = 8           # red pixels of the narrowest year, "1", and some to spare


def year_shown(shot):
    """True when a year stands in red on the panel.  `shot` may be a whole
    screenshot, the picture at its top left, or a capture of YEAR_BOX alone."""
    x0, y0, x1, y1 = game_facts().YEAR_BOX
    if shot.width < SCREEN_W or shot.height < SCREEN_H:
        x0, y0, x1, y1 = 0, 0, x1 - x0, y1 - y0
    return shot.count(RED, (x0, y0, x1, y1), tol=2) >= YEAR_INK


class YearTurn:
    """The moment the panel's year changed: first shown between `after` and
    `before` on the monotonic clock.  `trusted` is False when the looks at the
    year since the turn before were ever further apart than TRUSTED_GAP, so
    that another turn may have passed unseen among them."""

    def __init__(self, after, before, trusted):
        self.after, self.before, self.trusted = after, before, trusted

    @property
    def at(self):
        return (self.after + self.before) / 2


class YearWatch:
    """Follows the panel's year by the pixels of YEAR_BOX alone.  A look that
    differs from the year shown counts as a turn only once the next look shows
    the same: a capture may catch the panel halfway through a frame."""

    def __init__(self, game):
        self.game = game
        self.shown = None       # the pixels of the year shown
        self.last_seen = None   # the start of the last look that showed it
        self.trusted = True

    def _look(self):
        shot = self.game.screenshot(game_facts().YEAR_BOX)
        return tuple(tuple(row) for row in shot.rows), shot.taken

    def next_turn(self, deadline):
        """The next YearTurn; Timeout once the monotonic clock passes `deadline`."""
        if self.shown is None:
            self.shown, (self.last_seen, _) = self._look()
        candidate = None
        previous_end = None
        while time.monotonic() < deadline:
            pixels, (start, end) = self._look()
            if previous_end is not None and start - previous_end > TRUSTED_GAP:
                self.trusted = False
            previous_end = end
            if pixels == self.shown:
                self.last_seen, candidate = start, None
            elif candidate is not None and candidate[0] == pixels:
                turn = YearTurn(self.last_seen, candidate[1], self.trusted)
                self.shown, self.last_seen, self.trusted = pixels, start, True
                return turn
            else:
                candidate = (pixels, end)
            time.sleep(0.005)
        raise Timeout("timed out waiting for the panel's year to change")


def wait_year_change(game, timeout=15.0):
    """Waits until the panel's year changes: the game clock runs."""
    return YearWatch(game).next_turn(time.monotonic() + timeout)


def clock_rate(game, years, timeout=90.0):
    """The game clock's pace in ticks a second, timed by the panel's year over
    `years` turns in a row seen with no gap between looks that could hide a
    turn (a watcher starved for a moment starts its count again)."""
    watch = YearWatch(game)
    deadline = time.monotonic() + timeout
    first, counted = watch.next_turn(deadline), 0
    while counted < years:
        turn = watch.next_turn(deadline)
        if not turn.trusted:
            first, counted = turn, 0
            continue
        counted += 1
    return years * game_facts().TICKS_PER_YEAR / (turn.at - first.at)


# ----------------------------------------------------------------- the world, as the log tells it

ENEMY_BODY = on_screen(200, 40, 60)


def track_from_debug(stdout):
    """The track's kinds, head first, from the "Adding %c to railroad" debug
    lines of a run with -l 3 (the first five are the templates)."""
    kinds = [m.group(1) for m in re.finditer(r"^\[DD\]  Adding (.) to railroad$", stdout, re.M)]
    return kinds[5:]


def changed_share(shot, other, box, step=4, tol=3):
    """Share of a grid of box's pixels that differ between two screenshots."""
    x0, y0, x1, y1 = box
    points = [(x, y) for y in range(y0, y1 + 1, step) for x in range(x0, x1 + 1, step)]
    return sum(1 for x, y in points if not close(shot.pixel(x, y), other.pixel(x, y), tol)) \
        / len(points)


PLAY_FIELD = (0, 0, SCREEN_W - 1, PLAYFIELD_BOTTOM)


# ----------------------------------------------------------------- the crosshair's square

# The crosshair carries a 9 x 9 orange square while the beam is ready or the
# thrower is taken: a box whose place says where the crosshair stands.  How
# the crosshair is drawn is the unit tests' (EffectsTest.
# CrosshairShowsTheWeaponAndTheBeamsReadiness).
SQUARE_PIXELS = 32     # the outline of a 9 x 9 square


def square_centre(shot):
    """The middle of the orange square in the play field, or None when it is
    not there whole (an explosion's orange is no square: its pixels do not
    make a 9 x 9 outline)."""
    rows = shot.rows
    # The green of a 16-bit colour reads back within 1: a plain search among
    # those few colours is quick where comparing every pixel is slow.
    shades = [(ORANGE[0], ORANGE[1] + d, ORANGE[2]) for d in (-1, 0, 1)]
    for y in range(PLAYFIELD_BOTTOM + 1):
        row = rows[y]
        if not any(shade in row for shade in shades):
            continue
        for x, colour in enumerate(row):
            if colour in shades and ready_square(shot, (x + 4, y + 4)):
                return (x + 4, y + 4)
    return None


def ready_square(shot, centre):
    """True when the 9 x 9 orange outline is drawn about `centre`."""
    cx, cy = centre
    outline = [(x, y) for x in range(cx - 4, cx + 5) for y in (cy - 4, cy + 4)] + \
              [(x, y) for y in range(cy - 3, cy + 4) for x in (cx - 4, cx + 4)]
    return all(shot.inside(x, y) and close(shot.pixel(x, y), ORANGE, 2) for x, y in outline)
