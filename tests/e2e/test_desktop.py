"""The game on a desktop with a window manager (openbox on a screen larger
than the game): a real window on request, full screen otherwise, ESC on the
help, a pause when another window takes the focus, the close button, and the
pointer while the game waits."""

import os
import re
import time
import unittest

import harness
from harness import Session, close, GREY, BLUE, BLACK, SCREEN_W, SCREEN_H, WINDOW_TITLE

DESKTOP = (1280, 1024)
PAUSE_BOX, HELP_PANEL = harness.PAUSE_BOX, harness.HELP_PANEL
FOCUS_LINE = "[II]  The game's window lost the focus"
CLOSE_LINE = "[II]  The window manager asked to close the game's window"
END_LINE = harness.END_LINE


def shows_box(shot, box):
    """A grey box with a blue outline over `box` (the pause box, the help
    panel): its four corners blue, and most of a row through it grey."""
    x0, y0, x1, y1 = box
    if not all(close(shot.pixel(x, y), BLUE, 2) for x in (x0, x1) for y in (y0, y1)):
        return False
    row = [shot.pixel(x, y0 + 2) for x in range(x0 + 2, x1 - 1, 4)]
    return sum(1 for p in row if close(p, GREY, 3)) > 0.8 * len(row)


def flow_lines(log):
    return [l for l in log.splitlines()
            if l in (harness.PAUSED_LINE, harness.RESUMED_LINE, END_LINE, FOCUS_LINE, CLOSE_LINE)]


class Desktop:
    """A game on a 1280 x 1024 screen under openbox, with the helpers to read
    its window: where it stands, its properties, and its picture."""

    def __init__(self, test, args=(), window_manager=True, screen=DESKTOP, own_group=False):
        self.test = test
        self.session = Session(list(args), screen=screen, start=False)
        self.session.own_group = own_group
        self.session.__enter__()
        test.addCleanup(self.session.close)
        if window_manager:
            self.session.start_window_manager()
        self.session.start()
        self.window = None

    def x(self, *command):
        return self.session.x(*command).stdout

    def managed(self):
        """The window manager's list: (id, class, title) of each window."""
        rows = []
        for line in self.x("wmctrl", "-lx").splitlines():
            parts = line.split(None, 4)
            if len(parts) >= 4:
                rows.append((int(parts[0], 16), parts[2], parts[4] if len(parts) > 4 else ""))
        return rows

    def geometry(self, window):
        if not self.session.running():
            raise AssertionError("the game has ended (status %s)" % self.session.process.poll())
        info = self.x("xwininfo", "-id", str(window))
        value = lambda name: int(re.search(name + r":\s+(-?\d+)", info).group(1))
        return (value("Absolute upper-left X"), value("Absolute upper-left Y"),
                value("Width"), value("Height"), "IsViewable" in info)

    def wait_window(self):
        """The game's managed window, once the window manager lists it mapped."""
        def look():
            if not self.session.running():
                raise AssertionError("the game ended while starting:\n" + self.session.stderr())
            for window, _, title in self.managed():
                if title == WINDOW_TITLE and self.geometry(window)[4]:
                    return window
            return None
        self.window = harness.wait_until(look, 15.0, "the game's managed window", interval=0.1)
        return self.window

    def shot(self, size=(SCREEN_W, SCREEN_H)):
        """The game's 800 x 600 picture (or the window's inside of `size`),
        wherever its window stands."""
        x, y, _, _, _ = self.geometry(self.window)
        return self.session.screenshot((x, y, x + size[0] - 1, y + size[1] - 1))

    def wait_shot(self, predicate, what, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            shot = self.shot()
            if predicate(shot):
                return shot
            if time.monotonic() > deadline:
                raise harness.Timeout("%s did not show within %.0f s" % (what, timeout))
            time.sleep(0.05)

    def wait_playing(self):
        """Waits for the first frames: the ground fills the play field and a
        year is shown on the panel."""
        def drawn(shot):
            lit = sum(1 for x in range(0, SCREEN_W, 8) if shot.pixel(x, 300) != BLACK)
            return lit > SCREEN_W // 16 and harness.year_shown(shot)
        return self.wait_shot(drawn, "the first frame", timeout=15.0)

    def focus_game(self):
        self.x("xdotool", "windowactivate", "--sync", str(self.window))

    def focus_another_window(self):
        """Opens another window and gives it the focus, as alt-tab would: not
        every window manager lets a new window take it from a full screen."""
        self.session.start_client("xlogo")
        found = harness.wait_until(lambda: self.x("xdotool", "search", "--class", "xlogo").split(),
                                   10.0, "the other window")
        self.x("xdotool", "windowactivate", found[0])

    def press_until(self, key, predicate, what, attempts=3):
        """Presses a key firmly until the game's picture shows its effect."""
        for _ in range(attempts):
            self.focus_game()
            self.session.key(key, hold=harness.FIRM_HOLD)
            try:
                return self.wait_shot(predicate, what, timeout=4.0)
            except harness.Timeout:
                pass
        raise harness.Timeout("%s did not show after %d presses of %s" % (what, attempts, key))

    def year_advances(self, span=2.0):
        """True when the panel's year turns within a few seconds."""
        first = self.shot()
        deadline = time.monotonic() + span + 8.0
        while time.monotonic() < deadline:
            # The year's pixels are the same in every frame of a year.
            if self.shot().differing(first, harness.YEAR_BOX) > 0:
                return True
            time.sleep(0.2)
        return False

    def quit_with_escape(self):
        self.focus_game()
        return self.session.quit_with_escape()

    def close_window(self):
        """Asks the window manager to close the game's window, as its close
        button does; returns the exit status and the seconds the game took."""
        asked = time.monotonic()
        self.x("wmctrl", "-i", "-c", hex(self.window))
        status = self.session.wait_exit(timeout=10.0)
        return status, time.monotonic() - asked


class WindowTest(unittest.TestCase):

    def test_windowed_gives_a_framed_window_with_the_games_name_class_and_icon(self):
        game = Desktop(self, ["--windowed"])
        window = game.wait_window()
        x, y, w, h, _ = game.geometry(window)
        self.assertEqual((w, h), (SCREEN_W, SCREEN_H))
        self.assertIn((window, "gvx.Gvx", WINDOW_TITLE), game.managed())
        props = game.x("xprop", "-id", str(window), "WM_CLASS", "_NET_WM_NAME", "WM_HINTS",
                       "_NET_FRAME_EXTENTS")
        self.assertIn('WM_CLASS(STRING) = "gvx", "Gvx"', props)
        self.assertIn('_NET_WM_NAME(UTF8_STRING) = "%s"' % WINDOW_TITLE, props)
        icon = re.search(r"bitmap id # to use for icon: (0x[0-9a-f]+)", props)
        self.assertIsNotNone(icon, props)
        self.assert_game_icon(game.session, int(icon.group(1), 16))
        # The window manager framed it: a title bar above the picture.
        extents = re.search(r"_NET_FRAME_EXTENTS\(CARDINAL\) = (\d+), (\d+), (\d+), (\d+)", props)
        self.assertIsNotNone(extents, props)
        self.assertGreater(int(extents.group(3)), 0, "no title bar")
        self.assertTrue(0 <= x and x + w <= DESKTOP[0] and 0 < y and y + h <= DESKTOP[1])
        game.wait_playing()
        self.assertEqual(game.quit_with_escape(), 0)
        self.assertIn(END_LINE, game.session.log())

    def assert_game_icon(self, session, pixmap):
        """The icon is the desktop icon's art at its own 64 x 64 scale: inside
        its dark frame, the monster on the ground."""
        pictures = harness.picture_dir()
        enemy = harness.load_picture(os.path.join(pictures, harness.PICTURES["ENEMY_PICTURE"]))
        ground = harness.load_picture(os.path.join(pictures, harness.PICTURES["GROUND_PICTURE"]))
        connection = harness.XConnection(session.xvfb.number)
        try:
            shown = connection.grab((0, 0, 63, 63), drawable=pixmap)
        finally:
            connection.close()
        frame = 4
        mismatched = [(x, y) for y in range(frame, 64 - frame) for x in range(frame, 64 - frame)
                      if shown.pixel(x, y) != (ground.pixel(x, y) if enemy.pixel(x, y) == harness.MAGENTA
                                               else enemy.pixel(x, y))]
        self.assertEqual(mismatched, [])

    def test_no_option_covers_the_screen_unmanaged_as_the_library_chooses(self):
        game = Desktop(self, [])
        session = game.session
        full = harness.wait_until(lambda: [
            line for line in session.x("xwininfo", "-root", "-children").stdout.splitlines()
            if re.search(r"\s%dx%d\+0\+0" % DESKTOP, line)
            and session._viewable(line.split()[0])], 10.0, "a window over the screen")
        self.assertTrue(full)
        self.assertNotIn(WINDOW_TITLE, [title for _, _, title in game.managed()])
        self.assertEqual(session.quit_with_escape(), 0)
        self.assertNotIn("failed, using another driver", session.log())


class FlowTest(unittest.TestCase):

    def test_escape_held_on_the_help_closes_the_help_alone(self):
        game = Desktop(self, ["--windowed"])
        game.wait_window()
        game.wait_playing()
        game.press_until("F1", lambda shot: shows_box(shot, HELP_PANEL), "the help")
        game.session.key("Escape", hold=0.3)
        game.wait_shot(lambda shot: not shows_box(shot, HELP_PANEL), "play after the help")
        self.assertTrue(game.year_advances(), "the year stands still after the help")
        self.assertTrue(game.session.running(), "ESC on the help ended the game")
        # ESC during play still ends it at once.
        self.assertEqual(game.quit_with_escape(), 0)
        self.assertEqual(flow_lines(game.session.log()),
                         [harness.PAUSED_LINE, harness.RESUMED_LINE, END_LINE])

    def test_another_window_taking_the_focus_pauses_until_p(self):
        game = Desktop(self, ["--windowed"])
        game.wait_window()
        game.wait_playing()
        game.focus_game()
        game.focus_another_window()
        paused = game.wait_shot(lambda shot: shows_box(shot, PAUSE_BOX), "the pause screen")
        time.sleep(1.5)
        later = game.shot()
        self.assertTrue(shows_box(later, PAUSE_BOX))
        # The year and the fate points on the panel, and the world, stand still.
        self.assertEqual(later.differing(paused), 0)
        # The pointer is the player's: put anywhere in the window, it stays.
        x, y, _, _, _ = game.geometry(game.window)
        game.x("xdotool", "mousemove", str(x + 100), str(y + 100))
        time.sleep(0.5)
        game.x("xdotool", "mousemove", str(x + 120), str(y + 90))
        time.sleep(0.5)
        where = game.x("xdotool", "getmouselocation")
        self.assertIn("x:%d y:%d " % (x + 120, y + 90), where)
        game.press_until("p", lambda shot: not shows_box(shot, PAUSE_BOX), "play after P")
        self.assertTrue(game.year_advances(), "the year stands still after P")
        self.assertEqual(game.quit_with_escape(), 0)
        self.assertEqual(flow_lines(game.session.log()),
                         [FOCUS_LINE, harness.PAUSED_LINE, harness.RESUMED_LINE, END_LINE])

    def test_the_close_button_ends_the_game_in_play_on_the_pause_and_on_the_help(self):
        screens = [
            ("play", None, None),
            ("pause", "p", PAUSE_BOX),
            ("help", "F1", HELP_PANEL),
        ]
        for name, key, box in screens:
            with self.subTest(screen=name):
                game = Desktop(self, ["--windowed"])
                game.wait_window()
                game.wait_playing()
                if key:
                    game.press_until(key, lambda shot: shows_box(shot, box), "the %s screen" % name)
                status, took = game.close_window()
                self.assertEqual(status, 0)
                self.assertLess(took, 5.0)
                log = game.session.log()
                self.assertTrue(log.endswith(END_LINE + "\n"), log[-300:])
                expected = [CLOSE_LINE, END_LINE]
                if key:
                    expected = [harness.PAUSED_LINE, CLOSE_LINE, harness.RESUMED_LINE, END_LINE]
                self.assertEqual(flow_lines(log), expected)
                game.session.close()


if __name__ == "__main__":
    harness.main()
