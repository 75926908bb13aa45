"""The game as a well-mannered guest: nothing on the terminal about sound it
never plays and no sound device touched; a window that tells the desktop its
process, machine and icon and answers the window manager's pings on every
screen; a thread reading the X connection that leaves the processor to the
game; and plain words when there is no X server to play on."""

import ctypes
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

import harness
from harness import Session, SCREEN_W, SCREEN_H, WINDOW_TITLE

END_LINE = harness.END_LINE
DESKTOP_ICON_SIZES = (16, 32, 48, 64)
# What a program that sets up sound opens: the devices, and the sound
# library's configuration.
SOUND_PATHS = re.compile(r'"(/dev/snd/|/dev/dsp|/dev/audio|/dev/sequencer|/dev/midi'
                         r'|/usr/share/alsa/|/etc/asound|[^"]*/\.asoundrc|/proc/asound)')


def icon_dir():
    directory = os.environ.get("GVX_ICON_DIR")
    if not directory:
        raise AssertionError("GVX_ICON_DIR is not set: run the test through ctest")
    return directory


def windowed_game(test, wrapper=()):
    """A game in a window on a server with no window manager, its window
    mapped; closed when the test ends."""
    game = Session(["--windowed"], wrapper=wrapper)
    game.__enter__()
    test.addCleanup(game.close)
    return game, int(str(game.game_window(timeout=30.0)), 0)


def properties(game, window, *names):
    return game.x("xprop", "-id", str(window), *names).stdout


def cardinals(game, window, name):
    """A CARDINAL property as its list of numbers."""
    text = game.x("xprop", "-id", str(window), "-f", name, "32c", name).stdout
    found = re.match(r"%s\(CARDINAL\) = (.*)$" % re.escape(name), text.strip(), re.S)
    if not found:
        raise AssertionError("no %s on the window: %r" % (name, text[:200]))
    return [int(n) for n in found.group(1).split(",")]


def icon_sizes(numbers):
    """_NET_WM_ICON's numbers as {size: rows of (r, g, b, a)}."""
    icons, pos = {}, 0
    while pos < len(numbers):
        width, height = numbers[pos], numbers[pos + 1]
        pixels = numbers[pos + 2:pos + 2 + width * height]
        icons[(width, height)] = [[(p >> 16 & 255, p >> 8 & 255, p & 255, p >> 24 & 255)
                                   for p in pixels[y * width:(y + 1) * width]]
                                  for y in range(height)]
        pos += 2 + width * height
    return icons


class QuietTest(unittest.TestCase):

    def test_help_says_only_the_usage_text(self):
        for display in (True, False):
            with self.subTest(display=display):
                result = harness.run_game(["--help"], display=display)
                self.assertEqual((result.returncode, harness.before_usage(result.stderr)), (harness.EXIT_USAGE, ""),
                                 result.stderr)

    def test_a_whole_game_says_nothing_on_stderr_and_opens_no_sound_device(self):
        if shutil.which("strace") is None:
            self.fail("strace is missing (make test installs it)")
        trace = tempfile.NamedTemporaryFile(prefix="gvx-strace-", suffix=".txt", delete=False)
        trace.close()
        self.addCleanup(os.remove, trace.name)
        game, _ = windowed_game(self, ["strace", "-f", "-qq", "-e", "trace=%file",
                                       "-o", trace.name])
        game.wait_started(timeout=30.0)
        self.assertEqual(game.quit_with_escape(timeout=30.0), 0)
        with open(trace.name) as f:
            calls = f.read()
        if "game_log.txt" not in calls:
            self.skipTest("strace could not follow the game here: %r" % game.stderr()[:200])
        self.assertEqual(game.stderr(), "")
        self.assertEqual([l for l in calls.splitlines() if SOUND_PATHS.search(l)], [])
        self.assertIn(END_LINE, game.log())


class WindowPropertiesTest(unittest.TestCase):

    def test_the_window_names_its_process_machine_protocols_and_icons(self):
        game, window = windowed_game(self)
        said = properties(game, window, "_NET_WM_PID", "WM_CLIENT_MACHINE", "WM_PROTOCOLS")
        self.assertIn("_NET_WM_PID(CARDINAL) = %d\n" % game.process.pid, said)
        self.assertIn('WM_CLIENT_MACHINE(STRING) = "%s"\n' % socket.gethostname(), said)
        protocols = re.search(r"WM_PROTOCOLS\(ATOM\): protocols\s+(.*)", said)
        self.assertIsNotNone(protocols, said)
        self.assertEqual(sorted(protocols.group(1).split(", ")),
                         ["WM_DELETE_WINDOW", "_NET_WM_PING"])
        # Every size is the desktop icon of that size, pixel for pixel.
        icons = icon_sizes(cardinals(game, window, "_NET_WM_ICON"))
        self.assertEqual(sorted(icons), [(n, n) for n in DESKTOP_ICON_SIZES])
        for n in DESKTOP_ICON_SIZES:
            with self.subTest(size=n):
                icon = harness.load_picture(os.path.join(icon_dir(), "%dx%d" % (n, n), "gvx.png"))
                self.assertEqual(icons[(n, n)], icon.rows)


class PingTest(unittest.TestCase):
    """With no window manager running, the test stands in for one: it pings
    the window and listens on the root window for the answer."""

    def answers_ping(self, listener, window, stamp, timeout=10.0):
        """True when a ping sent as a window manager sends it is answered."""
        # The atoms first: a reply waited for after the ping would pass over
        # an answer that came before it.
        protocols, ping = listener.intern_atom("WM_PROTOCOLS"), listener.intern_atom("_NET_WM_PING")
        listener.ping(window, stamp)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            message = listener.wait_client_message(deadline - time.monotonic())
            if message is not None and message[:2] == (listener.root, protocols) and \
                    message[2][:3] == (ping, stamp, window):
                return True
        return False

    def test_pings_are_answered_from_the_mapped_window_on_every_screen(self):
        game, window = windowed_game(self)
        listener = harness.XConnection(game.xvfb.number)
        self.addCleanup(listener.close)
        listener.listen_to_root()
        # Right as the window shows, before the first frame is drawn.
        self.assertTrue(self.answers_ping(listener, window, 1001), "no answer once mapped")
        game.wait_started(timeout=30.0)
        self.assertTrue(self.answers_ping(listener, window, 1002), "no answer in play")
        help_shown = lambda shot: harness.box_outline_shown(shot, harness.HELP_PANEL)
        game.press_until("F1", help_shown, "the help screen")
        self.assertTrue(self.answers_ping(listener, window, 1003), "no answer on the help")
        game.press_until("F1", lambda shot: not help_shown(shot), "play after the help")
        game.press_until("p", lambda shot: harness.box_outline_shown(shot, harness.PAUSE_BOX),
                         "the pause screen")
        self.assertTrue(self.answers_ping(listener, window, 1004), "no answer while paused")
        self.assertEqual(game.quit_with_escape(timeout=30.0), 0)


    def test_a_held_game_thread_leaves_pings_unanswered_until_it_runs_again(self):
        if os.geteuid() != 0:
            self.skipTest("holding one thread of the game in a ptrace stop needs root here")
        game, window = windowed_game(self)
        game.wait_started(timeout=30.0)
        listener = harness.XConnection(game.xvfb.number)
        self.addCleanup(listener.close)
        listener.listen_to_root()
        self.assertTrue(self.answers_ping(listener, window, 2001), "no answer in play")
        held = ThreadHold(game.process.pid)
        self.addCleanup(held.release)
        # Its other threads run on: the X connection is read, the ping taken.
        self.assertFalse(self.answers_ping(listener, window, 2002, timeout=3.0),
                         "answered while the game's own thread was held")
        held.release()
        self.assertTrue(self.answers_ping(listener, window, 2003, timeout=15.0),
                        "no answer once the game's thread ran again")
        self.assertEqual(game.quit_with_escape(timeout=30.0), 0)

    def test_only_the_close_request_closes_the_window(self):
        game, window = windowed_game(self)
        game.wait_started(timeout=30.0)
        sender = harness.XConnection(game.xvfb.number)
        self.addCleanup(sender.close)
        sender.listen_to_root()
        protocols, delete = sender.intern_atom("WM_PROTOCOLS"), sender.intern_atom("WM_DELETE_WINDOW")
        strays = [
            (sender.intern_atom("GVX_MADE_UP"), 32, delete),
            (sender.intern_atom("XdndEnter"), 32, delete),
            (protocols, 8, delete),
        ]
        for kind, width, first in strays:
            sender.send_client_message(window, kind, [first], width=width)
        # Answered after the strays were read: each of them has been looked at.
        self.assertTrue(self.answers_ping(sender, window, 3001), "no answer after the stray messages")
        time.sleep(0.5)
        self.assertTrue(game.running(), "a stray message ended the game")
        self.assertNotIn("asked to close", game.log())
        sender.send_client_message(window, protocols, [delete])
        self.assertEqual(game.wait_exit(timeout=15.0), 0)
        self.assertIn("[II]  The window manager asked to close the game's window", game.log())


def thread_time_s(pid, name):
    """The processor time so far of the game's thread called `name`, in s."""
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/comm" % (pid, task)) as f:
            if f.read().strip() != name:
                continue
        with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
            return int(f.read().split()[0]) / 1e9
    raise AssertionError("no thread %r in the game" % name)


class ProcessorTest(unittest.TestCase):

    # The thread that reads the X connection wakes for what the server sends and
    # does next to nothing with it: a few thousandths of a core. One that turned
    # round on the connection while the game's thread waited to read its answer
    # there took a fifth of a core, or more, on a core the two share.
    READER_SHARE_MOST = 0.05
    MEASURED_S = 4.0

    def test_in_play_the_x_reader_leaves_the_core_it_shares_to_the_game(self):
        core = min(os.sched_getaffinity(0))
        with Session(wrapper=["taskset", "-c", str(core)]) as game:
            game.wait_started()
            pid = game.process.pid
            started, wall = thread_time_s(pid, harness.X_READER_THREAD), time.monotonic()
            time.sleep(self.MEASURED_S)
            used = thread_time_s(pid, harness.X_READER_THREAD) - started
            share = used / (time.monotonic() - wall)
            self.assertEqual(game.quit_with_escape(), 0)
        self.assertLess(share, self.READER_SHARE_MOST,
                        "the X reader's share of core %d in play" % core)


class ThreadHold:
    """The game's own thread (its main one) held in a ptrace stop while the
    others run on, as a thread stuck in a call would be."""

    PTRACE_DETACH, PTRACE_SEIZE, PTRACE_INTERRUPT = 17, 0x4206, 0x4207
    WALL = 0x40000000

    def __init__(self, tid):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
        self.tid = tid
        if self.libc.ptrace(self.PTRACE_SEIZE, tid, None, None) != 0:
            raise AssertionError("cannot trace the game: errno %d" % ctypes.get_errno())
        self.libc.ptrace(self.PTRACE_INTERRUPT, tid, None, None)
        os.waitpid(tid, self.WALL)
        self.held = True

    def release(self):
        if self.held:
            self.held = False
            self.libc.ptrace(self.PTRACE_DETACH, self.tid, None, None)


class NoDisplayTest(unittest.TestCase):

    def free_display(self):
        for number in range(399, 499):
            if not os.path.exists("/tmp/.X%d-lock" % number) and \
                    not os.path.exists("/tmp/.X11-unix/X%d" % number):
                return ":%d" % number
        self.fail("no unused display number")

    def test_no_x_server_is_named_on_stderr_before_the_graphics_error(self):
        display = self.free_display()
        cases = [
            ("DISPLAY unset", {},
             "gvx: cannot connect to an X display: DISPLAY is not set; "
             "set it to the display to play on, e.g. DISPLAY=:0\n"),
            ("DISPLAY empty", {"DISPLAY": ""},
             "gvx: cannot connect to an X display: DISPLAY is not set; "
             "set it to the display to play on, e.g. DISPLAY=:0\n"),
            ("no server at DISPLAY", {"DISPLAY": display},
             "gvx: cannot connect to the X display %s; is DISPLAY set to a running X "
             "server?\n" % display),
        ]
        for what, env, line in cases:
            with self.subTest(what):
                result = harness.run_game(display=False, env=env)
                self.assertEqual(result.returncode, harness.EXIT_NO_GRAPHICS)
                self.assertEqual(result.stderr, line)
                self.assertIn("Error setting graphics mode\n", result.stdout)


if __name__ == "__main__":
    harness.main()
