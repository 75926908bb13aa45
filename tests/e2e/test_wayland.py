"""The game in a Wayland session: weston 10 with Xwayland, nested in a
private Xvfb.  Each start (none asked, --windowed, --fullscreen) shows its
picture on the compositor, takes the keys typed on the compositor's keyboard
(P opens the pause, ESC ends the game with 0), and the plain start says in
the log that it took the desktop's full screen and why.  Another window taking
the focus pauses the full screen, as on any desktop, and the crosshair moves
as far as the hand moved on the compositor's mouse."""

import re
import time
import unittest

import harness
import desktops_harness as dh

OUTPUT = (1920, 1080)
XWAYLAND_LINE = ("[++]  The X server is Xwayland, where the library's own full screen gets no "
                 "keyboard: playing full screen in a window of the desktop's")
PAUSED_LINE = "[++]  Game paused"
FOCUS_LINE = "[II]  The game's window lost the focus"
RESUMED_LINE = "[++]  Game resumed"
AIM_LINE = re.compile(r"^\[DD\]  The aim stands at \((-?\d+), (-?\d+)\)$", re.M)
AIM_CENTRE, AIM_RADIUS = 20, 200


@dh.need_programs("weston", "Xwayland", "unshare")
class WaylandTest(unittest.TestCase):

    def play(self, args, ground_share):
        """Starts the game under weston, waits for its picture to cover at
        least `ground_share` of the output, pauses it with P and ends it with
        ESC, both typed on the host; returns the log."""
        with dh.WestonSession(["-l", "2"] + list(args), output=OUTPUT) as game:
            shot = game.wait_picture(ground_share)
            self.assertGreaterEqual(dh.ground_share(shot), ground_share)
            self.press_until_logged(game, "p", PAUSED_LINE)
            self.assertEqual(game.quit_with_escape(timeout=30.0), 0, game.stdout())
            return game.log()

    def press_until_logged(self, game, key, line, attempts=3):
        """A starved game can miss even a firm press: pressed again after a
        long patience, until the log tells it was seen."""
        for _ in range(attempts):
            game.key(key, hold=harness.FIRM_HOLD)
            try:
                dh.wait_log_line(game, line, timeout=15.0)
                return
            except harness.Timeout:
                pass
        self.fail("%r never logged after %d presses of %s\n%s" % (line, attempts, key, game.log()))

    def test_plain_start_plays_full_screen_on_the_desktop(self):
        # The 4:3 picture fills the output's height: three quarters of its
        # width, of which the panel at the bottom is a tenth.
        log = self.play([], ground_share=0.55)
        self.assertIn(XWAYLAND_LINE, log.splitlines())

    def test_full_screen_asked(self):
        log = self.play(["--fullscreen"], ground_share=0.55)
        self.assertNotIn(XWAYLAND_LINE, log.splitlines())

    def test_window_asked(self):
        # An 800 x 600 window: the ground covers a fifth of the output.
        log = self.play(["--windowed"], ground_share=0.18)
        self.assertNotIn(XWAYLAND_LINE, log.splitlines())

    def test_another_window_taking_the_focus_pauses_the_full_screen(self):
        with dh.WestonSession(["-l", "2"], output=OUTPUT) as game:
            game.wait_picture(0.55)
            game.start_client("xlogo")
            dh.wait_log_line(game, FOCUS_LINE)
            dh.wait_log_line(game, PAUSED_LINE)
            # A click on the game's picture, away from the other window
            # (placed in the output's middle), gives the game the keyboard back.
            status = None
            for _ in range(3):
                game.host("xdotool", "mousemove", str(OUTPUT[0] - 60), str(OUTPUT[1] - 60))
                game.click()
                try:
                    status = game.quit_with_escape(timeout=15.0)
                    break
                except harness.Timeout:
                    pass
            self.assertEqual(status, 0, game.log())

    def test_the_aim_follows_the_hand(self):
        # The compositor locks or confines the held pointer; its motion
        # still reaches the crosshair one to one at scale 1.
        with dh.WestonSession(["-l", "3", "--windowed"], output=OUTPUT) as game:
            game.wait_picture(0.18)
            # From outside the output in, so that weston sees the pointer enter.
            game.host("xdotool", "mousemove", str(OUTPUT[0] + 40), str(OUTPUT[1] + 20))
            game.host("xdotool", "mousemove", str(OUTPUT[0] // 2), str(OUTPUT[1] // 2))
            game.click()
            self.toggle_pause(game, PAUSED_LINE, 1)
            self.toggle_pause(game, RESUMED_LINE, 1)
            # The first pause told where the aim stood (read once the game
            # has ended and its output is whole): the hand then moves it
            # towards the circle's middle, and it stays inside the circle.
            # Play takes the pointer at one of its next looks.
            time.sleep(2.0)
            for _ in range(5):
                game.move_mouse(-12, -8)
                time.sleep(0.05)
            self.toggle_pause(game, PAUSED_LINE, 2)
            self.assertEqual(game.quit_with_escape(timeout=30.0), 0, game.log())
            seen = [(int(x), int(y)) for x, y in AIM_LINE.findall(game.stdout())]
            self.assertEqual(len(seen), 2, game.stdout()[-2000:])
            (x0, y0), (x1, y1) = seen
            inside = (x0 - 60 - AIM_CENTRE) ** 2 + (y0 - 40 - AIM_CENTRE) ** 2 < AIM_RADIUS ** 2
            if not inside:
                self.skipTest("the aim stood at %s, where the move would leave the circle" % (seen[0],))
            self.assertEqual((x1 - x0, y1 - y0), (-60, -40), seen)

    def toggle_pause(self, game, line, count):
        """P pressed until the log holds `count` of `line`."""
        for _ in range(3):
            game.key("p", hold=harness.FIRM_HOLD)
            try:
                harness.wait_until(lambda: game.log().splitlines().count(line) >= count, 15.0, line)
                return
            except harness.Timeout:
                pass
        self.fail("%r never logged %d times\n%s" % (line, count, game.log()))


if __name__ == "__main__":
    harness.main()
