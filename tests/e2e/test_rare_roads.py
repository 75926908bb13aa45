"""The rare roads a player's machine can send the game down, each run as a new
user would: a graphics driver named in the user's allegro.cfg that this
machine lacks (the safe driver then plays), a SIGTERM to a game whose X
server has stopped answering (the emergency exit's deadline ends it), a
volley of signals while the emergency exit runs (one exit, one trace), and two
games started at different seconds (each lays its own railroad).
"""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import harness
from harness import Session

AUTODETECT_FAILED = ("[II]  set_gfx_mode(GFX_AUTODETECT, 800, 600, 0, 0) failed, "
                     "using another driver.")
MEMORY_FALLBACK = ("[II]  No two video pages with the safe driver, "
                   "using one memory back buffer.")
TRACE = harness.TRACES[signal.SIGTERM]
TRACE_START = TRACE[:TRACE.index("OK")]   # written before the library's shutdown
TIMED_OUT = "Emergency exit timed out, now _exit(-1)\n"
EMERGENCY_DEADLINE = 3.0   # s, the game's own
DEADLINE_MARGIN = 7.0      # s on top of it, for a busy machine
PLAY_FOR = 2.0             # s a game plays before it is judged


def user_home(config):
    """A home directory whose allegro.cfg holds `config`."""
    home = tempfile.mkdtemp(prefix="gvx-home-")
    with open(os.path.join(home, "allegro.cfg"), "w") as f:
        f.write(config)
    return home


def play_field_changes(game, first):
    """True once a screenshot's play field differs from `first` (the train
    crawls, enemies walk)."""
    box = (0, 0, harness.SCREEN_W - 1, harness.PLAYFIELD_BOTTOM)
    return game.screenshot().differing(first, box) > 50


class RareRoadsTest(unittest.TestCase):

    def test_the_safe_driver_plays_when_the_autodetected_mode_fails(self):
        # The DGA 2 driver needs an extension Xvfb lacks: the autodetected mode
        # fails and the library's safe driver (the X11 window) takes over. It
        # ignores the room for a second video page; asked once more, it gives it.
        home = user_home("[graphics]\ngfx_card = DGA2\n")
        try:
            for args in ([], ["--no-page-flip"]):
                with self.subTest(args=args), Session(args, env={"HOME": home}) as game:
                    first = game.wait_started()
                    harness.wait_until(lambda: play_field_changes(game, first), 15.0,
                                       "the play field to change")
                    time.sleep(PLAY_FOR)
                    self.assertTrue(game.running(), game.stderr())
                    # Windowed: the named window shows, at the root's corner.
                    window = game.x("xdotool", "search", "--name", harness.WINDOW_TITLE)
                    self.assertTrue(window.stdout.split())
                    game.key("Escape", hold=0.3)
                    self.assertEqual(game.wait_exit(15.0), 0, game.stderr())
                    log = game.log().splitlines()
                    self.assertIn(AUTODETECT_FAILED, log)
                    self.assertEqual(log.count(AUTODETECT_FAILED), 1)
                    self.assertIn(harness.END_LINE, log)
                    # Asked again with the room for two pages, the X11 window driver
                    # gives it: the game flips its pages, with no memory stand-in.
                    self.assertNotIn(MEMORY_FALLBACK, log)
                    # The failure of the autodetected mode is the only trace: no
                    # error line anywhere, nothing on standard error.
                    self.assertEqual([l for l in log if l.startswith("[EE]")], [])
                    self.assertEqual(game.stderr(), "")
                    self.assertNotIn(AUTODETECT_FAILED, game.stdout())
        finally:
            shutil.rmtree(home, ignore_errors=True)

    def test_sigterm_ends_a_game_whose_x_server_is_stopped(self):
        with Session() as game:
            game.wait_started()
            server = game.xvfb.process
            server.send_signal(signal.SIGSTOP)
            try:
                # The game soon waits on the server that no longer reads: its
                # next frame, its event thread.
                time.sleep(0.5)
                sent = time.monotonic()
                game.send_signal(signal.SIGTERM)
                try:
                    status = game.process.wait(timeout=EMERGENCY_DEADLINE + DEADLINE_MARGIN)
                except subprocess.TimeoutExpired:
                    self.fail("the game was still up %.0f s after the SIGTERM"
                              % (EMERGENCY_DEADLINE + DEADLINE_MARGIN))
                took = time.monotonic() - sent
            finally:
                server.send_signal(signal.SIGCONT)
            self.assertEqual(status, harness.EXIT_SIGNALLED)
            game._stderr.flush()
            err = game.stderr()
            # The shutdown needs the X server, so the deadline ends it, whether the
            # main thread was stuck at once or first reached the emergency exit.
            self.assertTrue(err.endswith(TIMED_OUT), err)
            before = err[:-len(TIMED_OUT)]
            self.assertIn(before, ("", TRACE_START), err)
            # Not before the deadline: the exit was the deadline's.
            self.assertGreater(took, EMERGENCY_DEADLINE - 0.5)

    def test_a_volley_of_signals_ends_the_game_through_one_emergency_exit(self):
        # Signals keep coming while the exit runs, through the library's shutdown too,
        # which puts back the signal handlers it found at its start.
        with Session() as game:
            game.wait_started()
            game.send_signal(signal.SIGTERM)
            deadline = time.monotonic() + EMERGENCY_DEADLINE + DEADLINE_MARGIN
            pid = game.process.pid
            while time.monotonic() < deadline:
                try:
                    os.kill(pid, signal.SIGTERM)
                except ProcessLookupError:
                    break
                if game.process.poll() is not None:
                    break
            status = game.wait_exit(1.0)
            game._stderr.flush()
            err = game.stderr()
            self.assertEqual(status, harness.EXIT_SIGNALLED, err)
            self.assertTrue(err.startswith(TRACE_START), err)
            self.assertEqual(err.count(TRACE.splitlines(True)[0]), 1, err)
            self.assertTrue(err.endswith(TRACE.splitlines(True)[-1]), err)

    def test_games_started_at_different_seconds_lay_different_railroads(self):
        tracks = []
        for _ in range(2):
            # The generator is seeded with the time in seconds: start in a new one.
            second = int(time.time())
            harness.wait_until(lambda: int(time.time()) > second, 3.0, "the next second")
            with Session(["-l", "3"]) as game:
                game.wait_started()
                game.key("Escape", hold=0.3)
                self.assertEqual(game.wait_exit(15.0), 0)
                tracks.append(harness.track_from_debug(game.stdout()))
        for kinds in tracks:
            self.assertEqual(len(kinds), 202)
            self.assertTrue(set(kinds) <= set("-/\\|V"), kinds)
        self.assertNotEqual("".join(tracks[0]), "".join(tracks[1]))


if __name__ == "__main__":
    harness.main()
