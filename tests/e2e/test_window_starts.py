"""Every windowed start shows its window: dozens of starts under a window
manager started just before the game, a few at a time, and a window manager
that drops the game's first requests to be shown, or all of them."""

import os
import subprocess
import sys
import threading
import time
import unittest

import harness
from harness import Session, WINDOW_TITLE, SCREEN_W, SCREEN_H

DESKTOP = (1280, 1024)
STARTS, AT_ONCE = 32, 4
SHOW_DEADLINE = 30.0
ASKED_AGAIN = "[DD]  The window manager did not show the window at first"
NO_WINDOW_MANAGER = "No window manager showed the game's window on "
FICKLE_WM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fickle_wm.py")


def managed_game_window(session):
    """The game's window once the window manager lists it, shown, else None."""
    for line in session.x("wmctrl", "-l").stdout.splitlines():
        parts = line.split(None, 3)
        if len(parts) == 4 and parts[3] == WINDOW_TITLE:
            window = int(parts[0], 16)
            if session._viewable(window):
                return window
    return None


def shown_window_size(session):
    """The size of the game's window once the X server shows it, else None."""
    window = harness.find_game_window(session.x)
    if window is None:
        return None
    info = session.x("xwininfo", "-id", str(window)).stdout
    if "IsViewable" not in info:
        return None
    size = lambda name: int(info.split(name + ":")[1].split()[0])
    return size("Width"), size("Height")


class FreshWindowManager(unittest.TestCase):
    def start_once(self):
        """One game in a window, its window manager started just before it;
        the seconds until the window was shown."""
        with Session(["--windowed", "-l", "2"], screen=DESKTOP, start=False) as session:
            session.start_window_manager()
            begun = time.monotonic()
            session.start()
            try:
                harness.wait_until(lambda: managed_game_window(session), SHOW_DEADLINE,
                                   "the game's managed window", interval=0.1)
            except harness.Timeout as fault:
                raise harness.Timeout("%s\n%s" % (fault, self.state_of(session))) from None
            return time.monotonic() - begun

    @staticmethod
    def state_of(session):
        """What a start that showed no window left: the windows, the game's threads."""
        tree = session.x("xwininfo", "-root", "-tree").stdout
        stacks = harness.backtrace(session.process.pid) if session.running() else \
            "the game ended with %s:\n%s" % (session.process.poll(), session.stderr())
        return "windows:\n%s\nthreads:\n%s" % (tree[-3000:], stacks)

    def test_every_window_is_shown(self):
        failures, lock = [], threading.Lock()

        def worker(count):
            for _ in range(count):
                try:
                    self.start_once()
                except AssertionError as fault:
                    with lock:
                        failures.append(str(fault))

        threads = [threading.Thread(target=worker, args=(STARTS // AT_ONCE,))
                   for _ in range(AT_ONCE)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(failures, [], "%d of %d starts failed" % (len(failures), STARTS))


class FickleWindowManager(unittest.TestCase):
    def session_under(self, drops):
        session = Session(["--windowed", "-l", "3"], screen=DESKTOP, start=False)
        session.__enter__()
        self.addCleanup(session.close)
        wm = subprocess.Popen([sys.executable, FICKLE_WM, str(drops)], env=session.env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True,
                              preexec_fn=harness._die_with_parent)
        session.companions.append(wm)
        self.addCleanup(wm.stdout.close)
        self.assertEqual(wm.stdout.readline().strip(), "ready")
        session.start()
        return session

    def test_a_dropped_request_is_made_again(self):
        session = self.session_under(drops=2)
        size = harness.wait_until(lambda: shown_window_size(session), SHOW_DEADLINE,
                                  "the game's window")
        self.assertEqual(size, (SCREEN_W, SCREEN_H))
        session.wait_started()
        self.assertEqual(session.quit_with_escape(), 0)
        self.assertIn(ASKED_AGAIN, session.stdout())

    def test_a_window_never_shown_ends_the_game(self):
        session = self.session_under(drops=-1)
        status = session.wait_exit(timeout=40.0)
        self.assertEqual(status, harness.EXIT_NO_GRAPHICS)
        self.assertIn(NO_WINDOW_MANAGER + session.xvfb.display, session.stderr())
        self.assertIn(NO_WINDOW_MANAGER + session.xvfb.display, session.log())


if __name__ == "__main__":
    harness.main()
