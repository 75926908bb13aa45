"""Signals at random moments of play: a few dozen real games, each ended by a
SIGTERM, SIGINT or SIGSEGV sent from here while the game plays, draws, has
keys held, shows the pause screen or shows the help screen.  Every game must
run its emergency exit: end within two seconds with status 255, leave the
exit trace on standard error and its log lines on disk.  A game that hangs is
backtraced with gdb (when it is there) and killed.

The moments are drawn from a seeded generator; the seed and every game's plan
are printed, and GVX_STORM_SEED=N runs the same plan again.
"""

import os
import queue
import random
import signal
import subprocess
import sys
import threading
import time
import unittest

import harness
from harness import Session, Xvfb, backtrace, box_outline_shown

GAMES_PER_SIGNAL = 12
WORKERS = 4
EXIT_WITHIN = 2.0           # seconds from the signal to the end of the process
PLAY_MIN, PLAY_MAX = 0.3, 3.0
SCENES = ("play", "keys", "pause", "help")

PAUSE_BOX, HELP_PANEL = harness.PAUSE_BOX, harness.HELP_PANEL

# Held in the "keys" scene: walking, defusing and the fire button, with the
# mouse kept moving so the library's input thread stays busy too.
HELD_KEYS = ("Right", "Up", "space")

# The trace's lines after its first, which names the signal.
TRACE_TAIL = harness.TRACES[signal.SIGTERM].splitlines()[1:]

# What the log file holds from start-up, in order, before the world is built.
STARTUP_LOG = harness.LOG_BEFORE_MODE + harness.LOG_BUILDING_WORLD
TIMER_LINE, PAUSED_LINE = harness.TIMER_LINE, harness.PAUSED_LINE
# Notices (level 1) also reach standard output.
STARTUP_STDOUT = ["[++]  Using log file game_log.txt", "[++]  Welcome to my Morvask entry !",
                  "[++]  Starting game"]


def first_trace_line(sig):
    return harness.TRACES[sig].splitlines()[0]


class Plan:
    """One game: its signal, what it is doing when the signal comes, after how
    long, with or without page flipping, and perhaps a second signal of
    another kind `follow_gap` seconds after the first."""

    def __init__(self, number, sig, scene, delay, gap, flip, follow, follow_gap):
        self.number, self.sig, self.scene = number, sig, scene
        self.delay, self.gap, self.flip = delay, gap, flip
        self.follow, self.follow_gap = follow, follow_gap

    @property
    def args(self):
        return [] if self.flip else ["--no-page-flip"]

    def __str__(self):
        text = "game %2d: %-7s %-5s after %.3f s" % (
            self.number, signal.Signals(self.sig).name, self.scene, self.delay)
        if self.scene in ("pause", "help"):
            text += " + %.3f s on the screen" % self.gap
        if self.follow:
            text += ", %s %.1f ms later" % (signal.Signals(self.follow).name,
                                             1000 * self.follow_gap)
        return text + (" (page flip)" if self.flip else " (no page flip)")


def make_plans(seed):
    rng = random.Random(seed)
    plans = []
    kinds = (signal.SIGTERM, signal.SIGINT, signal.SIGSEGV)
    for sig in kinds:
        for k in range(GAMES_PER_SIGNAL):
            # A third of the games get a second signal hard on the first: the
            # exit must still run once, for one of them.
            follow = rng.choice([s for s in kinds if s != sig]) if k % 3 == 2 else 0
            plans.append([sig, SCENES[k % len(SCENES)], round(rng.uniform(PLAY_MIN, PLAY_MAX), 3),
                          round(rng.uniform(0.0, 0.5), 3), (k // len(SCENES)) % 2 == 0,
                          follow, round(rng.uniform(0.0, 0.01), 4)])
    rng.shuffle(plans)
    return [Plan(i, *p) for i, p in enumerate(plans)]


class Outcome:
    def __init__(self, plan):
        self.plan = plan
        self.problem = None      # set when the game could not be driven to the signal
        self.hung = None         # the backtrace of a game that did not end
        self.status = None
        self.exit_time = None
        self.stderr = self.stdout = self.log = ""


def drive(game, plan):
    """Plays the game as the plan says up to the moment of the signal.
    Returns None, or a text saying why the plan could not be followed."""
    game.game_window(timeout=10.0)
    if plan.scene == "keys":
        for key in HELD_KEYS:
            game.keydown(key)
        game.mousedown(1)
        until = time.monotonic() + plan.delay
        step = 0
        while time.monotonic() < until:
            game.move_mouse(7 if step % 2 else -5, 3 if step % 3 else -4)
            step += 1
            time.sleep(min(0.05, max(0.0, until - time.monotonic())))
        return None
    time.sleep(plan.delay)
    if plan.scene == "play":
        return None
    game.key("p" if plan.scene == "pause" else "F1")
    box = PAUSE_BOX if plan.scene == "pause" else HELP_PANEL
    try:
        harness.wait_until(lambda: box_outline_shown(game.screenshot(), box), 3.0,
                           "the %s screen" % plan.scene, interval=0.1)
    except harness.Timeout as e:
        return str(e)
    time.sleep(plan.gap)
    return None


def release_inputs(game):
    """Lets go of everything the "keys" scene held: the X server is shared by
    the worker's next games."""
    for key in HELD_KEYS:
        game.keyup(key)
    game.mouseup(1)


def play_one(plan, display):
    outcome = Outcome(plan)
    game = Session(plan.args, display=False, env={"DISPLAY": display})
    with game:
        try:
            outcome.problem = drive(game, plan)
            if outcome.problem is None and not game.running():
                outcome.problem = "the game ended before the signal (status %s)" % \
                    game.process.returncode
            if outcome.problem is None:
                sent = time.monotonic()
                os.kill(game.process.pid, plan.sig)
                if plan.follow:
                    time.sleep(plan.follow_gap)
                    os.kill(game.process.pid, plan.follow)   # still ours: not reaped yet
                try:
                    outcome.status = game.process.wait(timeout=EXIT_WITHIN)
                    outcome.exit_time = time.monotonic() - sent
                except subprocess.TimeoutExpired:
                    outcome.hung = backtrace(game.process.pid)
                    game.process.kill()
                    game.process.wait(timeout=5)
        except Exception as e:   # noqa: BLE001 - reported per game
            outcome.problem = "%s: %s" % (type(e).__name__, e)
        finally:
            if plan.scene == "keys":
                release_inputs(game)
            if game.running():
                game.process.kill()
                game.process.wait(timeout=5)
            game._stdout.flush()
            game._stderr.flush()
            outcome.stderr, outcome.stdout, outcome.log = game.stderr(), game.stdout(), game.log()
    return outcome


class SignalStormTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        seed = os.environ.get("GVX_STORM_SEED")
        cls.seed = int(seed) if seed else random.SystemRandom().randrange(1 << 31)
        cls.plans = make_plans(cls.seed)
        print("\nsignal storm seed %d (GVX_STORM_SEED=%d to run it again)" % (cls.seed, cls.seed),
              file=sys.stderr)
        for plan in cls.plans:
            print("  " + str(plan), file=sys.stderr)
        cls.servers = []
        try:
            # One X server per worker, started one after another so that no two
            # race for the same display number.
            for _ in range(WORKERS):
                cls.servers.append(Xvfb().start())
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for server in cls.servers:
            server.stop()
        cls.servers = []

    def run_storm(self):
        todo = queue.Queue()
        for plan in self.plans:
            todo.put(plan)
        outcomes = {}
        lock = threading.Lock()

        def worker(display):
            while True:
                try:
                    plan = todo.get_nowait()
                except queue.Empty:
                    return
                try:
                    outcome = play_one(plan, display)
                except Exception as e:   # noqa: BLE001 - the session itself failed
                    outcome = Outcome(plan)
                    outcome.problem = "%s: %s" % (type(e).__name__, e)
                with lock:
                    outcomes[plan.number] = outcome

        threads = [threading.Thread(target=worker, args=(s.display,), daemon=True)
                   for s in self.servers]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        return [outcomes[p.number] for p in self.plans]

    def check(self, outcome):
        plan = outcome.plan
        what = "%s (seed %d)" % (plan, self.seed)
        self.assertIsNone(outcome.problem, what)
        if outcome.hung is not None:
            self.fail("%s did not end within %.1f s of the signal; killed.\nbacktrace:\n%s"
                      % (what, EXIT_WITHIN, outcome.hung))
        self.assertEqual(outcome.status, harness.EXIT_SIGNALLED, "%s\nstderr:\n%s" % (what, outcome.stderr))

        # The trace closes standard error, once, with the first line of the signal
        # the game took. Two signals sent a moment apart may be handed to two of
        # the game's threads, and either thread may record its own first.
        lines = outcome.stderr.splitlines()
        first = first_trace_line(plan.sig)
        if plan.follow and first not in lines:
            first = first_trace_line(plan.follow)
        self.assertEqual(lines.count(first), 1, "%s\nstderr:\n%s" % (what, outcome.stderr))
        self.assertEqual(lines[lines.index(first):], [first] + TRACE_TAIL,
                         "%s\nstderr:\n%s" % (what, outcome.stderr))
        firsts = [l for l in lines if l in map(first_trace_line, harness.TRACES)]
        self.assertEqual(firsts, [first], what)
        for text in (outcome.log, outcome.stdout):   # the trace is for standard error alone
            self.assertNotIn("exit_logfac", text, what)
            self.assertNotIn(first, text, what)

        # The log file was closed by the handler: start-up lines first, whole lines only.
        log = outcome.log.splitlines()
        self.assertGreaterEqual(len(log), len(STARTUP_LOG) + 1, "%s\nlog:\n%s" % (what, outcome.log))
        for pattern, line in zip(STARTUP_LOG, log):
            self.assertRegex(line, "^%s$" % pattern, what)
        self.assertIn(TIMER_LINE, log, what)
        self.assertTrue(outcome.log.endswith("\n"), what)
        out = outcome.stdout.splitlines()
        self.assertEqual([l for l in out if l in STARTUP_STDOUT], STARTUP_STDOUT, what)
        if plan.scene in ("pause", "help"):
            # Written late into buffered streams, just before the signal.
            self.assertGreater(log.index(PAUSED_LINE), log.index(TIMER_LINE), what)
            self.assertIn(PAUSED_LINE, out, what)

    def test_every_game_ends_through_the_emergency_exit(self):
        started = time.monotonic()
        outcomes = self.run_storm()
        print("signal storm: %d games in %.1f s, slowest exit %.3f s" % (
            len(outcomes), time.monotonic() - started,
            max((o.exit_time or 0.0) for o in outcomes)), file=sys.stderr)
        for outcome in outcomes:
            with self.subTest(game=outcome.plan.number):
                self.check(outcome)


if __name__ == "__main__":
    harness.main()
