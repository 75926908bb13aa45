#!/usr/bin/env python3
"""How much processor time the game burns while nobody touches it, beside an
earlier build of it.

    python3 tools/idle_cost.py [--base COMMIT | --base-binary GVX | --scales A,B] [--current GVX]
                               [--seconds S] [--rounds N] [--cores LIST] [--depths 24,16]

Builds the game of COMMIT (default main) in a temporary directory (git archive,
then cmake), or takes an already built --base-binary, and measures it against
the current build (default build/game/gvx, the pictures beside it).  For each
depth, each round runs both games one after the other, in turns (base first in
odd rounds, current first in even ones), each on a private 800x600 Xvfb of that
depth, with the game and its server pinned to LIST (default 12-14, away from the
cores other work uses).  Each game is measured S seconds (default 10) in play
with no input, on the pause screen (P) and on the help screen (F1), then ends
with ESC; its log must show the two pauses and the two resumes, and it must end
with status 0.

A figure is the processor time of the whole game process (every thread, user and
system, from /proc/PID/task/*/schedstat) over the wall time measured, as a share
of one core.  Printed per depth and mode: the mean share of each build over the
rounds, the ratio current / base of those means, and the ratio of each round.

With --scales A,B the current build is measured against itself: the base runs
`--windowed --scale A`, the current `--windowed --scale B`, each on an Xvfb
large enough for its window (no window manager, so nothing else draws).  The
play line then also gives the processor time the larger frame costs more per
shown frame, play showing 40 frames a second.

Python standard library only, plus Xvfb, xdotool and taskset.  Exit status 0
when every game ran and ended as asked, 1 otherwise.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

REPO = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
from harness import PICTURE_NAMES as PICTURES  # noqa: E402  the game's own list
MODES = ("play", "pause", "help")
PLAY_FRAMES_A_SECOND = 40   # before the first pause: 80 ticks, a frame every other one
START_S = 2.0    # from the start to the first measure: the screen is up and playing
SETTLE_S = 1.0   # after a key, before the screen it opens is measured
HOLD_S = 0.15    # a key is held this long, so that the game's polling sees it


def build_base(commit, workdir, jobs):
    """The game of `commit`, built in workdir; returns the path of its gvx."""
    source, build = os.path.join(workdir, "src"), os.path.join(workdir, "build")
    os.makedirs(source)
    archive = subprocess.run(["git", "-C", REPO, "archive", commit], check=True,
                             capture_output=True).stdout
    subprocess.run(["tar", "-x", "-C", source], input=archive, check=True)
    quiet = dict(stdout=subprocess.DEVNULL, check=True)
    subprocess.run(["cmake", "-S", source, "-B", build, "-DGVX_TESTS=OFF"], **quiet)
    subprocess.run(["cmake", "--build", build, "-j%d" % jobs, "--target", "gvx", "pictures"],
                   **quiet)
    return os.path.join(build, "game", "gvx")


def process_cpu_ns(pid):
    """Processor time of every thread of the process, in ns, and the threads."""
    total, tasks = 0, []
    for task in sorted(os.listdir("/proc/%d/task" % pid)):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
            tasks.append(task)
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total, tasks


def measure(pid, seconds):
    """Share of one core the process used over `seconds`."""
    start_wall = time.monotonic()
    start, tasks_before = process_cpu_ns(pid)
    time.sleep(seconds)
    end, tasks_after = process_cpu_ns(pid)
    wall = time.monotonic() - start_wall
    if tasks_before != tasks_after:
        raise RuntimeError("the game's threads changed while measured")
    return (end - start) / 1e9 / wall


class Server:
    """A private Xvfb of the given depth, pinned to the measured cores."""

    def __init__(self, depth, cores, size=(800, 600)):
        for number in range(600 + os.getpid() % 200, 1000):
            if os.path.exists("/tmp/.X%d-lock" % number) or \
                    os.path.exists("/tmp/.X11-unix/X%d" % number):
                continue
            self.display = ":%d" % number
            self.process = subprocess.Popen(
                ["taskset", "-c", cores, "Xvfb", self.display, "-screen", "0",
                 "%dx%dx%d" % (size[0], size[1], depth), "-nolisten", "tcp", "-noreset"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if self._ready():
                return
            self.stop()
        raise RuntimeError("no free X display")

    def _ready(self):
        env = dict(os.environ, DISPLAY=self.display)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and self.process.poll() is None:
            if subprocess.run(["xdpyinfo"], env=env, capture_output=True).returncode == 0:
                return True
            time.sleep(0.1)
        return False

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def press(display, key):
    env = dict(os.environ, DISPLAY=display)
    subprocess.run(["xdotool", "keydown", key], env=env, check=True)
    time.sleep(HOLD_S)
    subprocess.run(["xdotool", "keyup", key], env=env, check=True)


def screen_for(args):
    """An 800 x 600 screen, or one with room for the window of a --scale N."""
    if "--scale" not in args:
        return (800, 600)
    n = int(args[args.index("--scale") + 1])
    return (800 * n + 100, 600 * n + 100)


def run_game(binary, depth, cores, seconds, args=()):
    """Shares of one core in play, on the pause screen and in the help."""
    workdir = tempfile.mkdtemp(prefix="gvx-idle-")
    server = Server(depth, cores, screen_for(list(args)))
    game = None
    try:
        for name in PICTURES:
            shutil.copy(os.path.join(os.path.dirname(binary), name), workdir)
        env = dict(os.environ, DISPLAY=server.display)
        game = subprocess.Popen(["taskset", "-c", cores, os.path.abspath(binary)] + list(args),
                                cwd=workdir,
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(START_S)
        shares = {"play": measure(game.pid, seconds)}
        press(server.display, "p")
        time.sleep(SETTLE_S)
        shares["pause"] = measure(game.pid, seconds)
        press(server.display, "p")
        time.sleep(SETTLE_S)
        press(server.display, "F1")
        time.sleep(SETTLE_S)
        shares["help"] = measure(game.pid, seconds)
        press(server.display, "F1")
        time.sleep(SETTLE_S)
        press(server.display, "Escape")
        status = game.wait(10)
        with open(os.path.join(workdir, "game_log.txt"), errors="replace") as f:
            lines = f.read().splitlines()
        if status != 0 or lines.count("[++]  Game paused") != 2 or \
                lines.count("[++]  Game resumed") != 2:
            raise RuntimeError("%s at depth %d: status %s, %d pauses, %d resumes in the log"
                               % (binary, depth, status, lines.count("[++]  Game paused"),
                                  lines.count("[++]  Game resumed")))
        return shares
    finally:
        if game is not None and game.poll() is None:
            game.kill()
            game.wait()
        server.stop()
        shutil.rmtree(workdir, ignore_errors=True)


def mean(values):
    return sum(values) / len(values)


def report(depth, results, rounds, per_frame=False):
    print("\ndepth %d, %d rounds: share of one core (the game's process, user + system)" %
          (depth, rounds))
    print("%-6s %9s %9s %8s   %s" % ("mode", "base", "current", "ratio", "ratio of each round"))
    for mode in MODES:
        base = [r[mode] for r in results["base"]]
        current = [r[mode] for r in results["current"]]
        each = " ".join("%.2f" % (c / b) for b, c in zip(base, current))
        print("%-6s %8.2f%% %8.2f%% %8.2f   %s" % (mode, 100 * mean(base), 100 * mean(current),
                                                  mean(current) / mean(base), each))
        if per_frame and mode == "play":
            print("       %.2f ms of processor time more per shown frame"
                  % ((mean(current) - mean(base)) * 1000 / PLAY_FRAMES_A_SECOND))
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    which = parser.add_mutually_exclusive_group()
    which.add_argument("--base", default="main", help="commit to build and measure against")
    which.add_argument("--base-binary", help="an already built gvx to measure against")
    which.add_argument("--scales", help="A,B: the current build at scale A against scale B")
    parser.add_argument("--current", default=os.path.join(REPO, "build", "game", "gvx"))
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--cores", default="12-14")
    parser.add_argument("--depths", default="24,16")
    args = parser.parse_args()

    workdir = tempfile.mkdtemp(prefix="gvx-idle-base-")
    try:
        game_args = {"base": [], "current": []}
        if args.scales:
            a, b = args.scales.split(",")
            base = args.current
            game_args = {"base": ["--windowed", "--scale", a], "current": ["--windowed", "--scale", b]}
        else:
            base = args.base_binary or build_base(args.base, workdir, jobs=4)
        builds = {"base": base, "current": args.current}
        for name, path in builds.items():
            if not os.access(path, os.X_OK):
                sys.stderr.write("no %s game at %s\n" % (name, path))
                return 1
        print("base %s %s\ncurrent %s %s\n%.0f s a mode, the games on cores %s" %
              (args.base_binary or (args.current if args.scales else args.base),
               " ".join(game_args["base"]), args.current, " ".join(game_args["current"]),
               args.seconds, args.cores))
        for depth in (int(d) for d in args.depths.split(",")):
            results = {"base": [], "current": []}
            for n in range(args.rounds):
                order = ("base", "current") if n % 2 == 0 else ("current", "base")
                for name in order:
                    results[name].append(run_game(builds[name], depth, args.cores, args.seconds,
                                                  game_args[name]))
            report(depth, results, args.rounds, per_frame=bool(args.scales))
    except (RuntimeError, subprocess.CalledProcessError) as e:
        sys.stderr.write("idle_cost: %s\n" % e)
        return 1
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
