"""The game in a Wayland session: weston 10 with Xwayland, nested in a
private Xvfb.  Each start (none asked, --windowed, --fullscreen) shows its
picture on the compositor, takes the keys typed on the compositor's keyboard
(P opens the pause, ESC ends the game with 0), and the plain start says in
the log that it took the desktop's full screen and why.  Another window taking
the focus pauses the full screen, as on any desktop."""

import time
import unittest

import harness
import desktops_harness as dh

OUTPUT = (1920, 1080)
XWAYLAND_LINE = ("[++]  The X server is Xwayland, where the library's own full screen gets no "
                 "keyboard: playing full screen in a window of the desktop's")
PAUSED_LINE = "[++]  Game paused"
FOCUS_LINE = "[II]  The game's window lost the focus"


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


if __name__ == "__main__":
    harness.main()
