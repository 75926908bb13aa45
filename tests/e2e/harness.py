"""Drives the real gvx binary under a private Xvfb, the way a player would.

Each Session gets its own X server on a free display number, a fresh working
directory holding the nine pictures, and the game started there with the
arguments given.  Keys and the mouse go through xdotool.  A screenshot is one
GetImage request on a connection of the harness's own to the X server
(XConnection), which takes milliseconds; only when that connection cannot be
made does it fall back to `xwd -root`, parsed here (no ImageMagick).
Everything started is killed when the session closes, and every wait has a
timeout so nothing hangs.

The binary comes from the first command-line argument of a test file or from
the GVX_BINARY environment variable; the pictures from GVX_PICTURES, or the
binary's own directory (the build puts them side by side).

Python standard library only.
"""

import ctypes
import os
import re
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest



def _game_picture_names():
    """The game's own list of its nine picture files, from src/picture_names.h:
    {"GROUND_PICTURE": "bground.tga", ...} in the game's order."""
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                          "src", "picture_names.h")
    with open(header) as f:
        names = dict(re.findall(r'^constexpr const char \*([A-Z_]+_PICTURE) = "([^"]+)";$',
                                f.read(), re.M))
    if len(names) != 9:
        raise RuntimeError("%s names %d pictures, not nine" % (header, len(names)))
    return names


PICTURES = _game_picture_names()
PICTURE_NAMES = tuple(PICTURES.values())
WINDOW_TITLE = "GVX : Gravolux"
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

# The usage text that -h and a rejected option print on standard error.
USAGE = ("Commandline options available :\n"
         "\tplease take a look at the sourcecode, file main\n"
         "\t--windowed          play in a window, the picture as large as the desktop allows\n"
         "\t--fullscreen        play full screen, in a borderless window over the monitor\n"
         "\t--scale N           show the picture N times its size, N from 1 to 16\n"
         "\t--no-page-flip      draw every frame in one memory buffer\n"
         "\t--do-page-flip      draw into two video pages in turn, the default\n"
         "\t-l, --debuglevel N  also write the log's lines up to level N on standard output\n"
         "\t-h, --help          this text\n")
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
PAUSED_LINE = "[++]  Game paused"

PAUSE_BOX = (160, 120, 640, 480)      # a fifth of the screen in from each side
HELP_PANEL = (64, 60, 736, 540)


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

    def save_ppm(self, path):
        with open(path, "wb") as f:
            f.write(b"P6 %d %d 255\n" % (self.width, self.height))
            f.write(bytes(c for row in self.rows for p in row for c in p))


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


def _zpixmap_row_maker(data, offset, width, bytes_per_line, bits_per_pixel, endian, masks):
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
        start = offset + y * bytes_per_line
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


def parse_xwd(data):
    """Parses an XWD dump of a TrueColor/DirectColor ZPixmap (xwd -root)."""
    fields = struct.unpack(">25I", data[:100])
    (header_size, version, pixmap_format, _depth, width, height, _xoffset, byte_order,
     _unit, _bit_order, _pad, bits_per_pixel, bytes_per_line, _visual, red_mask,
     green_mask, blue_mask, _bits_rgb, _cmap_entries, ncolors) = fields[:20]
    if version != 7 or pixmap_format != 2:
        raise ValueError("not an XWD version 7 ZPixmap dump")
    offset = header_size + 12 * ncolors
    endian = "little" if byte_order == 0 else "big"
    make_row = _zpixmap_row_maker(data, offset, width, bytes_per_line, bits_per_pixel, endian,
                                  (red_mask, green_mask, blue_mask))
    return Image(width, height, [make_row(y) for y in range(height)])


def load_picture(path):
    """Reads one of the game's own pictures: a 24-bit BMP or an uncompressed
    24-bit TGA, as tools/make_pictures writes them."""
    with open(path, "rb") as f:
        data = f.read()
    if path.endswith(".bmp"):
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

    def start(self):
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


def _padded(n):
    return (n + 3) & ~3


def xlib():
    """Xlib itself through ctypes, with the types of the calls the tests make."""
    lib = ctypes.CDLL("libX11.so.6")
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    lib.XFlush.argtypes = [ctypes.c_void_p]
    lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.XFree.argtypes = [ctypes.c_void_p]
    lib.XDefaultRootWindow.restype = ctypes.c_ulong
    lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    lib.XGrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint, ctypes.c_int,
                                 ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
    lib.XUngrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    return lib


def open_xlib_display(lib, display):
    """An Xlib connection to `display`, to be closed with lib.XCloseDisplay."""
    connection = lib.XOpenDisplay(display.encode())
    if not connection:
        raise AssertionError("cannot open the display %s" % display)
    return connection


class XConnection:
    """A connection of our own to the X server's local socket, speaking the
    core protocol (no library needed).  A screenshot is one GetImage request
    on it, so the moment it shows lies between sending the request and the
    first bytes of the answer: milliseconds, where starting an `xwd` on a
    busy machine takes up to half a second."""

    GET_IMAGE, Z_PIXMAP = 73, 2
    INTERN_ATOM, SEND_EVENT, GET_INPUT_FOCUS = 16, 25, 43
    CHANGE_WINDOW_ATTRIBUTES, EVENT_MASK_VALUE = 2, 0x800
    CLIENT_MESSAGE = 33
    SENT = 0x80   # the flag on an event's type that says a client sent it
    SUBSTRUCTURE_NOTIFY = 0x80000
    SUBSTRUCTURE_NOTIFY_AND_REDIRECT = 0x180000
    FROM_A_PAGER = 2   # the source of a request to the window manager, as wmctrl sends

    def __init__(self, number, timeout=10.0):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        try:
            self.sock.connect("/tmp/.X11-unix/X%d" % number)
            # Little-endian client, protocol 11.0, no authorisation.
            self.sock.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
            status, reason_len, _major, _minor, length = struct.unpack("<BBHHH", self._recv(8))
            body = self._recv(length * 4)
            if status != 1:
                raise OSError("the X server refused the connection: %r"
                              % body[:reason_len].decode(errors="replace"))
            self._setup(body)
        except BaseException:
            self.sock.close()
            raise

    def _setup(self, body):
        (_release, _id_base, _id_mask, _motion, vendor_len, _max_request, roots, formats,
         image_order, _bit_order, _unit, _pad, _min_code, _max_code) = \
            struct.unpack("<IIIIHHBBBBBBBB4x", body[:32])
        pos = 32 + _padded(vendor_len)
        self.formats = {}
        for _ in range(formats):
            depth, bits, pad = struct.unpack("<BBB5x", body[pos:pos + 8])
            self.formats[depth] = (bits, pad)
            pos += 8
        if roots < 1:
            raise OSError("the X server has no screen")
        (self.root, _cmap, _white, _black, _events, self.width, self.height, _wmm, _hmm,
         _min_maps, _max_maps, root_visual, _backing, _save_unders, self.depth, depths) = \
            struct.unpack("<IIIIIHHHHHHIBBBB", body[pos:pos + 40])
        pos += 40
        self.masks = None
        for _ in range(depths):
            _depth, visuals = struct.unpack("<BxH4x", body[pos:pos + 8])
            pos += 8
            for _ in range(visuals):
                visual, _class, _bits_rgb, _entries, red, green, blue = \
                    struct.unpack("<IBBHIII4x", body[pos:pos + 24])
                pos += 24
                if visual == root_visual:
                    self.masks = (red, green, blue)
        if self.masks is None:
            raise OSError("the root's visual is not listed")
        self.endian = "little" if image_order == 0 else "big"

    def _recv(self, n):
        chunks, left = [], n
        while left:
            chunk = self.sock.recv(min(left, 1 << 20))
            if not chunk:
                raise OSError("the X server closed the connection")
            chunks.append(chunk)
            left -= len(chunk)
        return b"".join(chunks)

    def grab(self, box=None, drawable=None):
        """The root window's pixels in box (x0, y0, x1, y1), ends included,
        or the whole screen; the Image's `taken` spans the request.  Given
        the id of another drawable of the root's depth (a window, a pixmap),
        its pixels in box."""
        x0, y0, x1, y1 = box or (0, 0, self.width - 1, self.height - 1)
        width, height = x1 - x0 + 1, y1 - y0 + 1
        request = struct.pack("<BBHIhhHHI", self.GET_IMAGE, self.Z_PIXMAP, 5, drawable or self.root,
                              x0, y0, width, height, 0xFFFFFFFF)
        start = time.monotonic()
        self.sock.sendall(request)
        head = self._recv(32)
        while head[0] > 1:
            # Some events reach every client unasked (a MappingNotify when
            # xdotool remaps a key): not ours to handle.
            head = self._recv(32)
        end = time.monotonic()
        if head[0] == 0:
            raise OSError("GetImage failed with X error %d" % head[1])
        data = self._recv(struct.unpack("<I", head[4:8])[0] * 4)
        bits, pad = self.formats[head[1]]
        bytes_per_line = (width * bits + pad - 1) // pad * pad // 8
        image = Image(width, height, make_row=_zpixmap_row_maker(
            data, 0, width, bytes_per_line, bits, self.endian, self.masks))
        image.taken = (start, end)
        return image

    def _reply(self):
        """The next reply's 32 bytes, past any event; an X error raises."""
        head = self._recv(32)
        while head[0] > 1:
            head = self._recv(32)
        if head[0] == 0:
            raise OSError("X error %d" % head[1])
        return head

    def intern_atom(self, name):
        encoded = name.encode()
        request = struct.pack("<BBHH2x", self.INTERN_ATOM, 0, 2 + _padded(len(encoded)) // 4,
                              len(encoded)) + encoded.ljust(_padded(len(encoded)), b"\0")
        self.sock.sendall(request)
        return struct.unpack("<I", self._reply()[8:12])[0]

    def ask_to_close(self, window):
        """Asks the window manager to close `window`, as `wmctrl -c` does, and
        returns once the X server has passed the request on: a few
        milliseconds, where starting wmctrl on a busy machine takes many more."""
        event = struct.pack("<BBHII5I", self.CLIENT_MESSAGE, 32, 0, window,
                            self.intern_atom("_NET_CLOSE_WINDOW"), 0, self.FROM_A_PAGER, 0, 0, 0)
        self.sock.sendall(struct.pack("<BBHII", self.SEND_EVENT, 0, 11, self.root,
                                      self.SUBSTRUCTURE_NOTIFY_AND_REDIRECT) + event)
        # A round trip: the server has handled everything sent before it.
        self.sock.sendall(struct.pack("<BxH", self.GET_INPUT_FOCUS, 1))
        self._reply()

    def _round_trip(self):
        """Returns once the X server has handled everything sent before."""
        self.sock.sendall(struct.pack("<BxH", self.GET_INPUT_FOCUS, 1))
        self._reply()

    def listen_to_root(self):
        """Selects SubstructureNotify on the root window: the answer to a
        ping, sent there with that mask, then reaches us.  (A window
        manager's SubstructureRedirect would also take over the mapping of
        every window, so it is left out.)"""
        self.sock.sendall(struct.pack("<BxHIII", self.CHANGE_WINDOW_ATTRIBUTES, 4, self.root,
                                      self.EVENT_MASK_VALUE, self.SUBSTRUCTURE_NOTIFY))
        self._round_trip()

    def ping(self, window, stamp):
        """Sends `window` a _NET_WM_PING as a window manager does: a
        WM_PROTOCOLS client message to the window itself, with no event
        mask, holding the ping, a time stamp and the window.  No reply is
        waited for, which would pass over the answer should it come first."""
        protocols, ping = self.intern_atom("WM_PROTOCOLS"), self.intern_atom("_NET_WM_PING")
        event = struct.pack("<BBHII5I", self.CLIENT_MESSAGE, 32, 0, window, protocols, ping,
                            stamp, window, 0, 0)
        self.sock.sendall(struct.pack("<BBHII", self.SEND_EVENT, 0, 11, window, 0) + event)

    def wait_client_message(self, timeout):
        """The next client message a client sent to a window we listen to:
        (window, type, the five data words); None when none came in time.
        Other events are passed over."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.sock.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                head = self._recv(32)
            except socket.timeout:
                return None
            finally:
                self.sock.settimeout(10.0)
            if head[0] == self.SENT | self.CLIENT_MESSAGE and head[1] == 32:
                window, kind = struct.unpack("<II", head[4:12])
                return window, kind, struct.unpack("<5I", head[12:32])
        return None

    def close(self):
        self.sock.close()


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


_stop = stop_process   # the older name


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
                 screen=None, wrapper=()):
        self.args = list(args)
        self.wrapper = list(wrapper)   # a command the game runs under (strace, say)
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
        self._x = None      # our X connection for screenshots; False: use xwd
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
        self.process = subprocess.Popen(
            self.wrapper + [game_binary()] + self.args, cwd=self.workdir, env=self.env,
            stdin=subprocess.DEVNULL, stdout=self._stdout, stderr=self._stderr,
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
        if self._x:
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
        if self._x is None and self.xvfb is not None:
            try:
                self._x = XConnection(self.xvfb.number)
            except OSError:
                self._x = False
        if self._x:
            try:
                return self._x.grab(box)
            except OSError as fault:
                return self._grab_again(box, fault)
        start = time.monotonic()
        result = subprocess.run(["xwd", "-root", "-silent"], env=self.env, capture_output=True,
                                timeout=10)
        end = time.monotonic()
        if result.returncode != 0:
            raise AssertionError("xwd failed: %s" % result.stderr.decode(errors="replace"))
        shot = parse_xwd(result.stdout)
        if box:
            x0, y0, x1, y1 = box
            shot = Image(x1 - x0 + 1, y1 - y0 + 1, [row[x0:x1 + 1] for row in shot.rows[y0:y1 + 1]])
        shot.taken = (start, end)
        return shot

    def _grab_again(self, box, fault):
        """A capture whose connection broke: on a new connection if the X
        server still runs, else a failure that says the server is gone."""
        self._x.close()
        self._x = None
        if self.xvfb is None or self.xvfb.process.poll() is not None:
            raise AssertionError("the X server ended (%s)" % fault) from None
        self._x = XConnection(self.xvfb.number)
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
# tests' (HudTest.YearAndFatePointsFollowTheGame).
YEAR_TEXT = (52, SCREEN_H - 56)
YEAR_BOX = (YEAR_TEXT[0], YEAR_TEXT[1], YEAR_TEXT[0] + 8 * 4 - 1, YEAR_TEXT[1] + 7)
TICKS_PER_YEAR = 40
# A turn of the year is 40 ticks, 0.4 s at the clock's quicker pace of 100 ticks a
# second: looks at the year that close together miss no turn between them.
TRUSTED_GAP = 0.25
YEAR_INK = 8           # red pixels of the narrowest year, "1", and some to spare


def year_shown(shot):
    """True when a year stands in red on the panel.  `shot` may be a whole
    screenshot, the picture at its top left, or a capture of YEAR_BOX alone."""
    origin = YEAR_TEXT if shot.width >= SCREEN_W and shot.height >= SCREEN_H else (0, 0)
    box = (origin[0], origin[1], origin[0] + 8 * 4 - 1, origin[1] + 7)
    return shot.count(RED, box, tol=2) >= YEAR_INK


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
        shot = self.game.screenshot(YEAR_BOX)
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
    return years * TICKS_PER_YEAR / (turn.at - first.at)


# ----------------------------------------------------------------- the world, as the log tells it

SCREEN_START = (3800, 29800)   # the camera's corner at the start, in world pixels
PLAYER_START = (4000, 30000)
PLAYER_SCREEN = (PLAYER_START[0] - SCREEN_START[0], PLAYER_START[1] - SCREEN_START[1])
CROSSHAIR_START = (20, -50)    # from the player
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
