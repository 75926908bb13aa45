"""The two ends of a desktop session met together: the window manager asks
the game's window to close (as its close button does, or `wmctrl -c`)
and, a few milliseconds before or after, the X server is ended with SIGTERM,
as a display manager does when the player logs out.  Whichever end wins, the
game ends by itself within five seconds, with the status of that end (0 for
the close, 3 for the lost server), and its log is whole: the start-up lines,
then the end that won last.  Either end alone was once able to leave the game
hanging on a lock, so each screen (play, pause, help) is tried several
times, a few games at a time; a game that hangs is backtraced and killed.
"""

import concurrent.futures
import random
import signal
import sys
import time
import unittest

import harness
from test_desktop import Desktop, shows_box, flow_lines, PAUSE_BOX, HELP_PANEL, CLOSE_LINE, END_LINE
from test_lost_display import (Outcome, lost_line, EXIT_WITHIN,
                               STARTUP_LOG, PLAY_LOG, PAUSED_LINE)

TRIES = 10                # games of each screen
WORKERS = 4
MOST_APART = 0.05         # seconds between the close request and the server's end
SCREENS = {"play": None, "pause": ("p", PAUSE_BOX), "help": ("F1", HELP_PANEL)}


def open_desktop(test):
    return Desktop(test, ["--windowed"])


def end_both(game, gap, outcome):
    """Asks the window manager to close the game's window and ends the X
    server with SIGTERM `gap` seconds later (before, when negative); waits for
    the game to end."""
    session = game.session
    outcome.display = session.xvfb.display
    asker = harness.XConnection(session.xvfb.number)
    ended = time.monotonic()
    try:
        if gap < 0:
            session.xvfb.process.send_signal(signal.SIGTERM)
            time.sleep(-gap)
        try:
            asker.ask_to_close(int(game.window))
        except OSError:
            pass   # the server went first and took the request with it
        if gap >= 0:
            time.sleep(gap)
            ended = time.monotonic()
        session.xvfb.end_with(signal.SIGTERM)
    finally:
        asker.close()
    return outcome.wait_end(session, ended)


def play_one(test, screen, gap, pause_before):
    outcome = Outcome("%s, SIGTERM to the server %+.3f s from the close request" % (screen, gap))
    game = None
    try:
        game = open_desktop(test)
        game.wait_window()
        game.wait_playing()
        if SCREENS[screen]:
            key, box = SCREENS[screen]
            game.press_until(key, lambda shot: shows_box(shot, box), "the %s screen" % screen)
        time.sleep(pause_before)
        return end_both(game, gap, outcome)
    except Exception as e:   # noqa: BLE001 - reported with the game
        outcome.problem = "%s: %s\nstderr:\n%s" % (type(e).__name__, e,
                                                   game.session.stderr() if game else "")
        return outcome
    finally:
        if game is not None:
            game.session.close()


class CloseAndLostDisplayTest(unittest.TestCase):

    def check_startup(self, outcome, log):
        expected = STARTUP_LOG + PLAY_LOG
        self.assertGreater(len(log), len(expected), outcome.what)
        for pattern, got in zip(expected, log):
            self.assertRegex(got, "^%s$" % pattern, outcome.what)
        self.assertTrue(outcome.log.endswith("\n"), outcome.what)

    def check_closed(self, outcome, screen, log):
        """The close won: the game's own end, the whole log to its last line.
        A server that went away during the teardown may have its line after
        the end's, in the log while it was still open."""
        lost = "[EE]  " + lost_line(outcome.display)
        if log[-1] == lost:
            log = log[:-1]
        self.assertEqual(log[-1], END_LINE, "%s\nlog tail:\n%s" % (outcome.what, log[-5:]))
        expected = [CLOSE_LINE, END_LINE]
        if screen != "play":
            expected = [PAUSED_LINE, CLOSE_LINE, harness.RESUMED_LINE, END_LINE]
        self.assertEqual(flow_lines(outcome.log), expected, outcome.what)

    def check_lost(self, outcome, screen, log):
        """The server's end won: the error line names the display, last in the
        log, and the game did not end twice."""
        line = "[EE]  " + lost_line(outcome.display)
        self.assertIn(lost_line(outcome.display), outcome.stderr.splitlines(), outcome.what)
        self.assertEqual(log[-1], line, "%s\nlog tail:\n%s" % (outcome.what, log[-5:]))
        self.assertEqual(log.count(line), 1, outcome.what)
        if screen != "play":
            self.assertIn(PAUSED_LINE, log, outcome.what)

    def test_a_close_request_and_the_servers_end_together_end_the_game_once(self):
        rng = random.Random()
        plans = [(screen, rng.uniform(-MOST_APART, MOST_APART), rng.uniform(0.0, 0.3))
                 for screen in SCREENS for _ in range(TRIES)]
        started = time.monotonic()
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            futures = [pool.submit(play_one, self, *plan) for plan in plans]
            outcomes = [f.result() for f in futures]
        print("%d games in %.1f s, slowest end %.3f s after the server's; %d closed, %d lost"
              % (len(outcomes), time.monotonic() - started,
                 max((o.took or 0.0) for o in outcomes),
                 sum(o.status == 0 for o in outcomes),
                 sum(o.status == harness.EXIT_LOST_DISPLAY for o in outcomes)), file=sys.stderr)
        for (screen, gap, _), outcome in zip(plans, outcomes):
            with self.subTest(screen=screen, gap=round(gap, 3)):
                self.assertIsNone(outcome.problem, outcome.what)
                if outcome.hung is not None:
                    self.fail("%s: the game was still up %.0f s after its X server ended; killed."
                              "\nbacktrace:\n%s" % (outcome.what, EXIT_WITHIN, outcome.hung))
                what = "%s\nstderr:\n%s" % (outcome.what, outcome.stderr)
                self.assertIn(outcome.status, (0, harness.EXIT_LOST_DISPLAY), what)
                # The game's own end, never the library's shutdown nor the emergency exit.
                self.assertFalse([l for l in outcome.stderr.splitlines() if l.startswith("XIO:")], what)
                self.assertNotIn("Emergency exit", outcome.stderr, what)
                log = outcome.log.splitlines()
                self.check_startup(outcome, log)
                if outcome.status == 0:
                    self.check_closed(outcome, screen, log)
                else:
                    self.check_lost(outcome, screen, log)


if __name__ == "__main__":
    harness.main()
