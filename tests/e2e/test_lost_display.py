"""Games whose X server goes away under them: ended with SIGTERM, as at the
end of a desktop session, or killed outright with SIGKILL, as a crash of the
server would, while the game plays, shows the pause screen or shows the help
screen.  Every game must end by itself within five seconds with status 3,
say on standard error which display it lost, and leave its log on disk: the
start-up lines, then the error line last.  A loss that met the library
holding a lock would hang the game only now and then, so each case is played
several times, a few games at a time; a game that hangs is backtraced with gdb (when it is there) and killed.

The graphics-error box is judged too: a game that cannot set its mode (the
library's mode calls are made to fail) waits on the box, whose X server then
goes away.
"""

import concurrent.futures
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import harness
from harness import Session, backtrace, box_outline_shown

EXIT_WITHIN = 5.0        # seconds from the server's end to the game's
TRIES = 5                # games of each scene and signal
WORKERS = 6
SCENES = ("play", "pause", "help")
SIGNALS = (signal.SIGTERM, signal.SIGKILL)

PAUSE_BOX, HELP_PANEL = harness.PAUSE_BOX, harness.HELP_PANEL
SCENE_KEY = {"pause": ("p", PAUSE_BOX), "help": ("F1", HELP_PANEL)}

# What the log file holds from start-up, in order, before the world is built.
STARTUP_LOG = harness.LOG_BEFORE_MODE
PLAY_LOG = harness.LOG_BUILDING_WORLD
TIMER_LINE, PAUSED_LINE = harness.TIMER_LINE, harness.PAUSED_LINE

# Every mode the game asks for fails; the text mode that puts the screen back
# before the box is the library's own.
NO_MODE_SOURCE = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#define GFX_TEXT (-1)
int set_gfx_mode(int card, int w, int h, int v_w, int v_h)
{
    int (*library)(int, int, int, int, int);
    if (card != GFX_TEXT)
        return -1;
    library = (int (*)(int, int, int, int, int))dlsym(RTLD_NEXT, "set_gfx_mode");
    return library(card, w, h, v_w, v_h);
}
"""

def lost_line(display):
    return "Lost the connection to the X server %s" % display


class Outcome:
    def __init__(self, what):
        self.what = what
        self.problem = None      # set when the game could not be brought to the scene
        self.status = None
        self.took = None
        self.hung = None
        self.display = None
        self.stdout = self.stderr = self.log = ""

    def wait_end(self, game, since):
        """Waits for the game to end by itself, timing the end from `since`;
        a game still running by then is backtraced. Closes the session."""
        try:
            self.status = game.process.wait(timeout=EXIT_WITHIN)
            self.took = time.monotonic() - since
        except subprocess.TimeoutExpired:
            self.hung = backtrace(game.process.pid)
        game.close()
        self.stdout, self.stderr, self.log = game.stdout(), game.stderr(), game.log()
        return self


def open_session(*args, **kwargs):
    game = Session(*args, **kwargs)
    game.__enter__()
    return game


def end_server_under(game, sig, outcome, term_gap=None):
    """Ends the game's X server with `sig` and waits for the game to end.
    With `term_gap`, the game is also sent a SIGTERM that many seconds after
    the server's end, or before it when negative."""
    outcome.display = game.xvfb.display
    sent = time.monotonic()
    if term_gap is not None and term_gap < 0:
        game.send_signal(signal.SIGTERM)
        time.sleep(-term_gap)
    game.xvfb.end_with(sig)
    if term_gap is not None and term_gap >= 0:
        time.sleep(term_gap)
        game.send_signal(signal.SIGTERM)   # still ours: not reaped yet
    return outcome.wait_end(game, sent)


def play_one(scene, sig, rng_seed, term_gap=None):
    """One game: brought to the scene, then its X server ended with `sig` at a
    moment of its own."""
    outcome = Outcome("%s, server ended by %s" % (scene, signal.Signals(sig).name))
    if term_gap is not None:
        outcome.what += ", SIGTERM %+.3f s from it" % term_gap
    game = open_session()
    try:
        game.wait_started()
        if scene in SCENE_KEY:
            key, box = SCENE_KEY[scene]
            game.press_until(key, lambda shot: box_outline_shown(shot, box), "the %s screen" % scene)
        time.sleep(random.Random(rng_seed).uniform(0.0, 0.5))
        return end_server_under(game, sig, outcome, term_gap)
    except Exception as e:   # noqa: BLE001 - reported with the game
        outcome.problem = "%s: %s\nstderr:\n%s" % (type(e).__name__, e, game.stderr())
        return outcome
    finally:
        game.close()


class LostDisplayTest(unittest.TestCase):

    def run_games(self, plans):
        """Plays the games of `plans`, (scene, signal, attempt, SIGTERM gap),
        a few at a time; returns [(plan, outcome)] in the plans' order."""
        started = time.monotonic()
        seed = random.SystemRandom().randrange(1 << 31)
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            futures = [pool.submit(play_one, scene, sig, seed + i, gap)
                       for i, (scene, sig, _, gap) in enumerate(plans)]
            outcomes = [f.result() for f in futures]
        print("%d games in %.1f s, slowest end %.3f s after the server's"
              % (len(outcomes), time.monotonic() - started,
                 max((o.took or 0.0) for o in outcomes)), file=sys.stderr)
        return list(zip(plans, outcomes))

    def ended(self, outcome):
        self.assertIsNone(outcome.problem, outcome.what)
        if outcome.hung is not None:
            self.fail("%s: the game was still up %.0f s after its X server ended; killed."
                      "\nbacktrace:\n%s" % (outcome.what, EXIT_WITHIN, outcome.hung))

    def check_startup_log(self, outcome, log_after_startup):
        what = outcome.what
        log = outcome.log.splitlines()
        expected = STARTUP_LOG + log_after_startup
        self.assertGreater(len(log), len(expected), "%s\nlog:\n%s" % (what, outcome.log))
        for pattern, got in zip(expected, log):
            self.assertRegex(got, "^%s$" % pattern, what)
        self.assertTrue(outcome.log.endswith("\n"), what)
        return log

    def check(self, outcome, log_after_startup, box=False):
        what = outcome.what
        self.ended(outcome)
        self.assertEqual(outcome.status, harness.EXIT_LOST_DISPLAY, "%s\nstderr:\n%s" % (what, outcome.stderr))
        line = lost_line(outcome.display)
        err = outcome.stderr.splitlines()
        self.assertIn(line, err, what)
        # The game's own end, not the library's shutdown nor the emergency exit.
        # The error box is the xmessage program, a client of its own that shares
        # the game's standard error and says XIO itself when its server goes: there
        # the status (Xlib's own handler would have ended the game with 1) tells.
        xio = [l for l in err if l.startswith("XIO:")]
        self.assertLessEqual(len(xio), 1 if box else 0, "%s\n%s" % (what, outcome.stderr))
        self.assertNotIn("Emergency exit", outcome.stderr, what)
        log = self.check_startup_log(outcome, log_after_startup)
        # Every line written before the loss is whole, and the error line is the last.
        self.assertEqual(log[-1], "[EE]  " + line, "%s\nlog tail:\n%s" % (what, log[-5:]))
        self.assertEqual(log.count("[EE]  " + line), 1, what)
        # Errors also reach standard output.
        self.assertEqual(outcome.stdout.splitlines()[-1], "[EE]  " + line, what)
        return log

    def test_a_game_ends_by_itself_when_its_x_server_goes_away(self):
        plans = [(scene, sig, k, None) for scene in SCENES for sig in SIGNALS for k in range(TRIES)]
        for (scene, sig, k, _), outcome in self.run_games(plans):
            with self.subTest(scene=scene, signal=signal.Signals(sig).name, attempt=k):
                log = self.check(outcome, PLAY_LOG)
                self.assertIn(TIMER_LINE, log, outcome.what)
                if scene != "play":
                    self.assertIn(PAUSED_LINE, log, outcome.what)

    def test_a_sigterm_as_the_x_server_goes_away_ends_the_game_once(self):
        # As at the end of a desktop session, when the game may be sent a SIGTERM
        # too: whichever end comes first, the game ends at once with its status.
        rng = random.Random()
        plans = [("play", signal.SIGKILL, k, rng.uniform(-0.03, 0.03)) for k in range(TRIES)]
        for (_, _, k, gap), outcome in self.run_games(plans):
            with self.subTest(attempt=k, gap=gap):
                self.ended(outcome)
                if outcome.status == harness.EXIT_LOST_DISPLAY:
                    self.check(outcome, PLAY_LOG)
                    continue
                what = "%s\nstderr:\n%s" % (outcome.what, outcome.stderr)
                self.assertEqual(outcome.status, harness.EXIT_SIGNALLED, what)
                self.assertEqual(outcome.stderr.count(harness.TRACES[signal.SIGTERM].splitlines()[0]),
                                 1, what)
                self.assertNotIn("Emergency exit timed out", outcome.stderr, what)
                log = self.check_startup_log(outcome, PLAY_LOG)
                if lost_line(outcome.display) in outcome.stderr:
                    # The emergency exit's shutdown met the lost connection.
                    self.assertEqual(log[-1], "[EE]  " + lost_line(outcome.display), what)
                else:
                    self.assertTrue(outcome.stderr.endswith(
                        "Emergency exit procedure ended, now exit(-1)\n"), what)

    def test_the_graphics_error_box_goes_with_its_x_server(self):
        compiler = shutil.which("cc") or shutil.which("gcc")
        if compiler is None:
            self.skipTest("no C compiler to make the library's mode calls fail")
        tools = tempfile.mkdtemp(prefix="gvx-nomode-")
        try:
            source = os.path.join(tools, "nomode.c")
            with open(source, "w") as f:
                f.write(NO_MODE_SOURCE)
            shim = os.path.join(tools, "nomode.so")
            subprocess.run([compiler, "-shared", "-fPIC", "-o", shim, source, "-ldl"], check=True)
            for sig in SIGNALS:
                with self.subTest(signal=signal.Signals(sig).name):
                    game = open_session(env={"LD_PRELOAD": shim})
                    try:
                        harness.wait_until(
                            lambda: "xmessage" in game.x("xwininfo", "-root", "-tree").stdout,
                            15.0, "the graphics-error box")
                        outcome = end_server_under(game, sig, Outcome("the box, server ended by %s" % signal.Signals(sig).name))
                    finally:
                        game.close()
                    self.check(outcome, [], box=True)
        finally:
            shutil.rmtree(tools, ignore_errors=True)


if __name__ == "__main__":
    harness.main()
