#!/usr/bin/env python3
"""How much processor time the game and its X server burn while nobody touches
the game, beside an earlier build of it.

    python3 tools/idle_cost.py [--base COMMIT | --base-binary GVX | --scales A,B] [--current GVX]
                               [--seconds S] [--rounds N] [--cores LIST] [--depths 24,16]
                               [--args OPTIONS] [--screen WxH]

Builds the game of COMMIT (default main) in a temporary directory (git archive,
then cmake), or takes an already built --base-binary, and measures it against
the current build (default build/game/gvx, the pictures beside it).  For each
depth, each round runs both games one after the other, in turns (base first in
odd rounds, current first in even ones), each on a private Xvfb of that depth
(the tests' own, 800x600 unless --screen says otherwise), with the game and its
server pinned to LIST (default 12-14, away from the cores other work uses).
Both games are started with OPTIONS (say --fullscreen).  Each game is measured S
seconds (default 10) in play with no input, on the pause screen (P) and on the
help screen (F1), then ends with ESC; its log must show the two pauses and the
two resumes, and it must end with status 0.

A figure is the processor time of a whole process (every thread, user and
system, from /proc/PID/task/*/schedstat) over the wall time measured, as a share
of one core: the game's, and its X server's; and the game's wake-ups a second
(the times its threads were put on a processor).  Printed per depth and mode:
the median of each build over the rounds, the ratio current / base of those
medians, and the ratio of each round.

With --scales A,B the current build is measured against itself: the base runs
`--windowed --scale A`, the current `--windowed --scale B`, each on an Xvfb
large enough for its window (no window manager, so nothing else draws).  The
play line then also gives the processor time the larger frame costs more per
shown frame, play showing 40 frames a second.

Python standard library and the tests' harness, plus Xvfb, xdotool and taskset.
Exit status 0 when every game ran and ended as asked, 1 otherwise.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
from harness import PICTURE_NAMES as PICTURES, Xvfb  # noqa: E402  the game's own list and X server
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
    """Processor time of every thread of the process, in ns, the times its
    threads were put on a processor, and the threads."""
    total, runs, tasks = 0, 0, []
    for task in sorted(os.listdir("/proc/%d/task" % pid)):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                fields = f.read().split()
            total += int(fields[0])
            runs += int(fields[2])
            tasks.append(task)
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total, runs, tasks


def measure(game_pid, server_pid, seconds):
    """Shares of one core the game and its X server used over `seconds`, and the
    game's wake-ups a second (each time one of its threads was put on a processor)."""
    start_wall = time.monotonic()
    game_start, runs_start, tasks_before = process_cpu_ns(game_pid)
    server_start, _, _ = process_cpu_ns(server_pid)
    time.sleep(seconds)
    game_end, runs_end, tasks_after = process_cpu_ns(game_pid)
    server_end, _, _ = process_cpu_ns(server_pid)
    wall = time.monotonic() - start_wall
    if tasks_before != tasks_after:
        raise RuntimeError("the game's threads changed while measured")
    return {"game": (game_end - game_start) / 1e9 / wall,
            "server": (server_end - server_start) / 1e9 / wall,
            "wakes": (runs_end - runs_start) / wall}


def core_set(cores):
    """The cores of a list such as 12-14 or 12,13."""
    chosen = set()
    for part in cores.split(","):
        first, _, last = part.partition("-")
        chosen.update(range(int(first), int(last or first) + 1))
    return chosen


def press(display, key):
    env = dict(os.environ, DISPLAY=display)
    subprocess.run(["xdotool", "keydown", key], env=env, check=True)
    time.sleep(HOLD_S)
    subprocess.run(["xdotool", "keyup", key], env=env, check=True)


def screen_for(args, screen):
    """The screen asked for, or one with room for the window of a --scale N."""
    if screen is not None or "--scale" not in args:
        return screen or (800, 600)
    n = int(args[args.index("--scale") + 1])
    return (800 * n + 100, 600 * n + 100)


def run_game(binary, depth, cores, seconds, args=(), screen=None):
    """Shares of one core in play, on the pause screen and in the help, of the
    game and of its X server."""
    workdir = tempfile.mkdtemp(prefix="gvx-idle-")
    server = Xvfb(screen_for(list(args), screen), depth).start()
    os.sched_setaffinity(server.process.pid, core_set(cores))
    game = None
    try:
        for name in PICTURES:
            shutil.copy(os.path.join(os.path.dirname(binary), name), workdir)
        env = dict(os.environ, DISPLAY=server.display)
        game = subprocess.Popen(["taskset", "-c", cores, os.path.abspath(binary)] + list(args),
                                cwd=workdir,
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(START_S)
        shares = {"play": measure(game.pid, server.process.pid, seconds)}
        press(server.display, "p")
        time.sleep(SETTLE_S)
        shares["pause"] = measure(game.pid, server.process.pid, seconds)
        press(server.display, "p")
        time.sleep(SETTLE_S)
        press(server.display, "F1")
        time.sleep(SETTLE_S)
        shares["help"] = measure(game.pid, server.process.pid, seconds)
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


def report(depth, results, rounds, per_frame=False):
    print("\ndepth %d, %d rounds: median share of one core (user + system, every thread)" %
          (depth, rounds))
    print("%-6s %-7s %9s %9s %8s   %s" % ("mode", "process", "base", "current", "ratio",
                                          "ratio of each round"))
    for mode in MODES:
        for who, label in (("game", "game"), ("server", "Xvfb")):
            base = [r[mode][who] for r in results["base"]]
            current = [r[mode][who] for r in results["current"]]
            each = " ".join("%.2f" % (c / b) if b > 0 else "-" for b, c in zip(base, current))
            mid_base, mid_current = statistics.median(base), statistics.median(current)
            ratio = mid_current / mid_base if mid_base > 0 else float("nan")
            print("%-6s %-7s %8.3f%% %8.3f%% %8.2f   %s" % (mode, label, 100 * mid_base,
                                                         100 * mid_current, ratio, each))
        base = statistics.median(r[mode]["wakes"] for r in results["base"])
        current = statistics.median(r[mode]["wakes"] for r in results["current"])
        print("%-6s %-7s %9.0f %9.0f %8.2f   (the game's wake-ups a second)"
              % (mode, "wakes", base, current, current / base if base > 0 else float("nan")))
        if per_frame and mode == "play":
            base = statistics.median(r["play"]["game"] for r in results["base"])
            current = statistics.median(r["play"]["game"] for r in results["current"])
            print("       %.2f ms of processor time more per shown frame"
                  % ((current - base) * 1000 / PLAY_FRAMES_A_SECOND))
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
    parser.add_argument("--args", default="",
                        help="options both games are started with, e.g. --fullscreen")
    parser.add_argument("--screen", help="WxH: the X server's screen, default 800x600")
    args = parser.parse_args()
    screen = tuple(int(n) for n in args.screen.split("x")) if args.screen else None

    workdir = tempfile.mkdtemp(prefix="gvx-idle-base-")
    try:
        game_args = {"base": args.args.split(), "current": args.args.split()}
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
                                                  game_args[name], screen))
            report(depth, results, args.rounds, per_frame=bool(args.scales))
    except (RuntimeError, subprocess.CalledProcessError) as e:
        sys.stderr.write("idle_cost: %s\n" % e)
        return 1
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
