#!/usr/bin/env python3
"""How much processor time the game burns while nobody touches it.

    python3 tools/idle_cost.py build/game/gvx [seconds]

Starts the game under a private X server (tests/e2e/harness.py), measures the
processor time the game process uses over the first seconds of play (10 by
default) with no input, then presses P and measures as long again on the
pause screen, and ends the game with ESC.  Each figure is the growth of
utime + stime in /proc/PID/stat (all the game's threads together), printed as
seconds of CPU and as a share of one core over the wall time measured.  The
X server's own time over the same spans is printed too: every frame the game
shows is a copy into the server.

Python standard library only.  Exit status 0 when the game ran and ended as
asked, 1 otherwise.
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """utime + stime of a process, in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        stat = f.read()
    # The command name sits in brackets and may hold spaces: count the
    # fields after its closing bracket (the state is field 3 of the line).
    fields = stat[stat.rindex(")") + 2:].split()
    utime, stime = int(fields[11]), int(fields[12])
    return (utime + stime) / CLOCK_TICKS


class Span:
    """Processor time of the game and of the X server over one wall-clock span."""

    def __init__(self, name, game_pid, server_pid):
        self.name, self.pids = name, (game_pid, server_pid)

    def measure(self, seconds):
        start_wall = time.monotonic()
        start = [cpu_seconds(p) for p in self.pids]
        time.sleep(seconds)
        end = [cpu_seconds(p) for p in self.pids]
        self.wall = time.monotonic() - start_wall
        self.game, self.server = (e - s for e, s in zip(end, start))
        return self

    def report(self):
        return ("%-13s game %6.2f s of CPU in %5.2f s = %5.1f %% of one core"
                "   (X server %5.2f s = %5.1f %%)"
                % (self.name, self.game, self.wall, 100 * self.game / self.wall,
                   self.server, 100 * self.server / self.wall))


def paused(shot):
    """The pause box: grey inside its blue outline at (160, 120)-(640, 480)."""
    return harness.close(shot.pixel(170, 130), harness.GREY) and \
        harness.close(shot.pixel(160, 300), harness.BLUE)


def main(argv):
    if len(argv) < 2 or argv[1].startswith("-"):
        sys.stderr.write("usage: %s GVX_BINARY [SECONDS]\n" % argv[0])
        return 1
    os.environ["GVX_BINARY"] = argv[1]
    seconds = float(argv[2]) if len(argv) > 2 else 10.0

    with harness.Session() as game:
        game.wait_started()
        pids = (game.process.pid, game.xvfb.process.pid)
        playing = Span("playing", *pids).measure(seconds)
        if not game.running():
            sys.stderr.write("the game ended while it was being measured\n")
            return 1
        game.key("p")
        harness.wait_until(lambda: paused(game.screenshot()), 5, "the pause box")
        on_pause = Span("pause screen", *pids).measure(seconds)
        if not paused(game.screenshot()):
            sys.stderr.write("the pause screen went away while it was being measured\n")
            return 1
        game.key("Escape")
        status = game.wait_exit(10)
        log = game.log()

    print("idle cost of %s over %.0f s each (%d cores here)"
          % (argv[1], seconds, os.cpu_count() or 0))
    print(playing.report())
    print(on_pause.report())
    if "[++]  Game paused" not in log.splitlines():
        sys.stderr.write("game_log.txt has no \"Game paused\" line\n")
        return 1
    if status != 0:
        sys.stderr.write("the game ended with status %d after ESC\n" % status)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
