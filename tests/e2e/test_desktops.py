"""Desktops players have beyond one plain monitor: two monitors cut from one
screen by RandR, with the pointer on each; openbox rules that put the game's
window on another workspace or iconify it; a work area no window manager
could mean; and a screen smaller than the game's picture."""

import time
import unittest

import harness
from harness import Session
import desktops_harness as dh

LEFT = ("L", 1920, 1080, 0, 0)
RIGHT = ("R", 2560, 1440, 1920, 0)
TWO_MONITORS_SCREEN = (4480, 1440)
END_LINE = "[++]  Cleaning up memory"
TIMER_LINE = "[II]  Setting up game timer"
KEPT_HIDDEN_LINE = ("[++]  The window manager keeps the game's window hidden (on another workspace, or "
                    "iconified): playing on there")


def area(monitor):
    _, w, h, x, y = monitor
    return x, y, w, h


def holds(outer, inner):
    """True when the rectangle `inner` (x, y, w, h) lies wholly in `outer`."""
    ox, oy, ow, oh = outer
    x, y, w, h = inner
    return ox <= x and oy <= y and x + w <= ox + ow and y + h <= oy + oh


class Desk:
    """A session on a screen of its own, with what the test sets up on it
    before the game starts."""

    def __init__(self, test, args, screen, monitors=(), window_manager=False, rules=None, pointer=None,
                 work_area=None):
        self.session = Session(["-l", "2"] + list(args), screen=screen, start=False)
        self.session.__enter__()
        test.addCleanup(self.session.close)
        if monitors:
            dh.set_monitors(self.session, monitors)
        if work_area is not None:
            dh.set_work_area(self.session, work_area)
        if rules is not None:
            dh.start_openbox(self.session, rules)
        elif window_manager:
            dh.start_window_manager(self.session)
        if pointer is not None:
            dh.move_pointer(self.session, *pointer)
        self.session.start()

    def window(self):
        """The game's window and (x, y, w, h) once it is shown."""
        window, (x, y, w, h, _) = dh.wait_game_window(self.session)
        return window, (x, y, w, h)

    def settled(self, window, predicate, what, timeout=20.0):
        """The window's geometry once it satisfies `predicate`: a window
        manager moves and sizes a window a moment after showing it."""
        def look():
            x, y, w, h, _ = dh.window_geometry(self.session.x, window)
            return predicate((x, y, w, h)) and (x, y, w, h)
        try:
            return harness.wait_until(look, timeout, what, interval=0.2)
        except harness.Timeout:
            raise AssertionError("%s: the window stands at %s\n%s" % (
                what, dh.window_geometry(self.session.x, window), self.session.log())) from None

    def quit(self):
        return self.session.quit_with_escape(timeout=30.0)


@dh.need_programs("xrandr", "openbox")
class TwoMonitorsTest(unittest.TestCase):
    """One 4480 x 1440 screen cut into L (1920 x 1080 at 0, 0) and R (2560 x
    1440 at 1920, 0), openbox (or GVX_TEST_WM) managing it."""

    def start(self, args, pointer):
        desk = Desk(self, args, TWO_MONITORS_SCREEN, monitors=(LEFT, RIGHT), window_manager=True,
                    pointer=pointer)
        window, _ = desk.window()
        return desk, window

    def test_the_window_stands_on_the_monitor_under_the_pointer_sized_for_it(self):
        # The window manager's work area spans both monitors: the room on
        # each is the monitor less a margin, scale 2 on R, 1 on L.
        for monitor, pointer, size in ((RIGHT, (3200, 700), (1600, 1200)), (LEFT, (960, 540), (800, 600))):
            with self.subTest(monitor=monitor[0]):
                desk, window = self.start(["--windowed"], pointer)
                x, y, w, h = desk.settled(window, lambda g: holds(area(monitor), g),
                                          "the window on monitor %s" % monitor[0])
                self.assertEqual((w, h), size)
                self.assertEqual(desk.quit(), 0)

    def test_the_full_screen_covers_exactly_the_monitor_under_the_pointer(self):
        for monitor, pointer in ((RIGHT, (3200, 700)), (LEFT, (960, 540))):
            with self.subTest(monitor=monitor[0]):
                desk, window = self.start(["--fullscreen"], pointer)
                desk.settled(window, lambda g: g == area(monitor), "the full screen over %s" % monitor[0])
                self.assertEqual(desk.quit(), 0)


@dh.need_programs("openbox")
class WindowManagerRulesTest(unittest.TestCase):

    def test_a_window_the_window_manager_keeps_hidden_plays_there(self):
        for name, rule in (("another workspace", "<desktop>3</desktop>"), ("iconified", "<iconic>yes</iconic>")):
            with self.subTest(rule=name):
                desk = Desk(self, ["--windowed"], (1280, 1024),
                            rules='<application class="Gvx">%s</application>' % rule)
                # The game sets up its world and clock while its window stays
                # hidden, well past the ten seconds a window nobody shows gets.
                dh.wait_log_line(desk.session, TIMER_LINE)
                time.sleep(12.0)
                self.assertTrue(desk.session.running(), desk.session.stderr())
                self.assertIsNone(harness.find_game_window(desk.session.x), "the window is not hidden")
                self.assertIn(KEPT_HIDDEN_LINE, desk.session.log().splitlines())
                # The player goes to it, as a task bar's button takes them.
                hidden = desk.session.x("xdotool", "search", "--name", harness.WINDOW_TITLE).stdout.split()
                for window in hidden:
                    desk.session.x("wmctrl", "-i", "-a", hex(int(window)))
                window, _ = desk.window()
                desk.session.x("xdotool", "windowactivate", "--sync", window)
                self.assertEqual(desk.quit(), 0)


class WorkAreaTest(unittest.TestCase):

    def test_a_work_area_of_zeros_leaves_no_window_larger_than_the_screen(self):
        desk = Desk(self, ["--scale", "16"], (1280, 1024), work_area=(0, 0, 0, 0))
        _, (x, y, w, h) = desk.window()
        self.assertEqual((w, h), (800, 600))
        self.assertEqual(desk.quit(), 0)
        self.assertIn("[++]  Scale 16 does not fit the work area of 1280x1024, using scale 1",
                      desk.session.log().splitlines())


@dh.need_programs("openbox")
class SmallScreenTest(unittest.TestCase):
    """A 640 x 480 screen, smaller than the game's 800 x 600 picture: every
    start plays, the picture shrunk to fit, and says so."""

    SCREEN = (640, 480)

    def test_every_start_plays_its_picture_shrunk(self):
        for args, size in (([], (640, 480)), (["--fullscreen", "--scale", "1"], (640, 480)),
                           (["--windowed"], None)):
            with self.subTest(args=args):
                desk = Desk(self, args, self.SCREEN, window_manager=True)
                _, (x, y, w, h) = desk.window()
                if size:
                    self.assertEqual((w, h), size)
                self.assertTrue(w <= 640 and h <= 480, (w, h))
                shot = desk.session.wait_shot(lambda s: dh.ground_share(s, (x, y, x + w - 1, y + h - 1)) > 0.5,
                                              timeout=30.0)
                self.assertGreater(dh.ground_share(shot, (x, y, x + w - 1, y + h - 1)), 0.5)
                self.assertEqual(desk.quit(), 0)
                lines = desk.session.log().splitlines()
                self.assertTrue([l for l in lines if l.startswith(
                    "[++]  The screen of 640x480 is smaller than the game's picture of 800x600: showing it at ")],
                    desk.session.log())
                self.assertIn(END_LINE, lines)


if __name__ == "__main__":
    harness.main()
