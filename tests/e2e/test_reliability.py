"""The reliability table: each road the real process takes from its start to
its end, as a player, a broken install or the system sends it there, each row
judged by the exit status, standard output and error, game_log.txt and the
first frame.

Rows: a game played and quit, with the log's rules on standard output and with
one memory buffer; the usage, asked for and after a rejected option; a picture
refused; a working directory the game cannot write; fatal signals (and SIGHUP)
at start-up and in play; signals that reach start-up while it waits just
before one of its own exits; and no display.  Each form of the command line
and each damaged picture is the unit tests' (test_startup.cpp's options,
test_picture_checks.cpp's refusals).

Every row prints "row | expected | got" as it finishes; with
GVX_RELIABILITY_REPORT set, the table is also written there as markdown.

    python3 test_reliability.py path/to/gvx
"""

import concurrent.futures
import errno
import os
import re
import select
import shutil
import signal
import tempfile
import threading
import time
import unittest

import harness
from harness import PICTURE_NAMES, Session, Timeout

START_LINES = harness.LOG_BEFORE_OPTIONS
END_NOTICE = harness.END_LINE[len("[++]  "):]
NOTICES_IN_PLAY = ["Using log file game_log.txt", "Welcome to my Morvask entry !",
                   "Starting game", END_NOTICE]

NOTICE, INFO, DEBUG = "[++]", "[II]", "[DD]"
QUIET = {NOTICE}                     # start-up's own rule: notices and errors
WITH_INFO = {NOTICE, INFO}           # a rule of level 2 on standard output
WITH_DEBUG = {NOTICE, INFO, DEBUG}   # a rule of level 3 or more

WORKERS = 4
PLAY_SECONDS = 2.0     # how long a damaged-picture game plays before ESC
IN_PLAY_SECONDS = 3.0  # how long a game plays before the signal of an in-play row
EXIT_TIMEOUT = 15.0

_print = threading.Lock()


# ----------------------------------------------------------------- running the game

class Seen:
    """What one run showed."""

    def __init__(self):
        self.status = None       # exit status 0..255, minus a killing signal, or None: hung
        self.frame = False       # the window and the first frame appeared
        self.stdout = self.stderr = ""
        self.log = None          # game_log.txt, None when there is none
        self.workdir = None      # the working directory, as the game's getcwd sees it
        self.trouble = ""        # what went wrong in driving the run

    def collect(self, game):
        self.stdout, self.stderr = game.stdout(), game.stderr()
        path = os.path.join(game.workdir, "game_log.txt")
        self.log = game.log() if os.path.exists(path) else None
        self.workdir = os.path.realpath(game.workdir)


def wait_status(game, seen, timeout=EXIT_TIMEOUT):
    try:
        seen.status = game.wait_exit(timeout)
    except Timeout:
        seen.status = None
        seen.trouble = "still running after %.0f s" % timeout


def play_then_escape(args=(), hold=0.0, **kwargs):
    """Waits for the first frame, plays `hold` seconds, presses ESC."""
    seen = Seen()
    with Session(args, **kwargs) as game:
        try:
            game.wait_started()
            seen.frame = True
            time.sleep(hold)
            game.key("Escape")
        except AssertionError as e:   # ended while starting, or no frame in time
            seen.trouble = str(e).splitlines()[0]
        wait_status(game, seen)
        seen.collect(game)
    return seen


def run_to_end(args=(), **kwargs):
    """Runs without input until the game ends by itself."""
    seen = Seen()
    with Session(args, **kwargs) as game:
        wait_status(game, seen)
        seen.collect(game)
    return seen


def send_signal(sig, in_play):
    """Sends `sig` from outside as soon as the window shows (start-up), or
    after a few seconds of play."""
    seen = Seen()
    with Session() as game:
        try:
            if in_play:
                game.wait_started()
                seen.frame = True
                time.sleep(IN_PLAY_SECONDS)
            else:
                game.game_window()
            game.process.send_signal(sig)
        except AssertionError as e:
            seen.trouble = str(e).splitlines()[0]
        wait_status(game, seen)
        seen.collect(game)
    return seen


# A signal that start-up records just before it ends by itself: start-up is
# held at the call before its exit (a picture that is a named pipe, standard
# error a full pipe), the signal is sent, and the call is then let go.
SIGNAL_SETTLES = 0.3   # s between the signal and letting start-up go: well inside the 3 s deadline


def waiting_in(pid, marks):
    """True when the game's main thread sleeps in a kernel wait named by one of `marks`."""
    try:
        with open("/proc/%d/wchan" % pid) as f:
            wchan = f.read()
    except OSError:
        return False
    return any(m in wchan for m in marks)


def wait_blocked(game, marks, what):
    harness.wait_until(lambda: waiting_in(game.process.pid, marks) or not game.running(),
                       EXIT_TIMEOUT, what)
    if not game.running():
        raise AssertionError("the game ended before it waited for %s" % what)


def named_pipe(name):
    def setup(directory):
        path = os.path.join(directory, name)
        os.remove(path)
        os.mkfifo(path)
    return setup


def signal_while_picture_read(sig, name="bground.tga"):
    """The picture is a named pipe: the game waits in its open until a writer
    comes. Each writer here opens and closes at once, so every read the game
    makes of the picture finds it empty."""
    seen = Seen()
    with Session(cwd_setup=named_pipe(name)) as game:
        try:
            wait_blocked(game, ("fifo", "partner"), "%s to open" % name)
            seen.frame = True   # the graphics mode was set: pictures load after it
            if sig is not None:
                game.process.send_signal(sig)
                time.sleep(SIGNAL_SETTLES)
            path = os.path.join(game.workdir, name)
            until = time.monotonic() + EXIT_TIMEOUT
            while game.running() and time.monotonic() < until:
                try:
                    os.close(os.open(path, os.O_WRONLY | os.O_NONBLOCK))
                except OSError as e:
                    if e.errno != errno.ENXIO:   # ENXIO: the game is not waiting yet
                        raise
                time.sleep(0.02)
        except AssertionError as e:
            seen.trouble = str(e).splitlines()[0]
        wait_status(game, seen)
        seen.collect(game)
    seen.frame = False
    return seen


def full_pipe():
    """A pipe whose buffer is full: the next write to it waits for a reader.
    Returns the two ends and how many bytes fill it."""
    r, w = os.pipe()
    os.set_blocking(w, False)
    filled = 0
    try:
        while True:
            filled += os.write(w, b"#" * 4096)
    except BlockingIOError:
        pass
    os.set_blocking(w, True)   # the game must wait on it, not be told to try again
    return r, w, filled


def drain(fd, until):
    data = b""
    while time.monotonic() < until:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            chunk = os.read(fd, 65536)
            if not chunk:
                return data
            data += chunk
    return data


def signal_while_usage_written(sig):
    """-h with standard error a full pipe: the usage text waits there. The
    sound library would write its complaints there first, before the game's
    handlers are armed, so a home whose allegro.cfg turns sound off is used."""
    seen = Seen()
    home = tempfile.mkdtemp(prefix="gvx-home-")
    with open(os.path.join(home, "allegro.cfg"), "w") as f:
        f.write("[sound]\ndigi_card = 0\nmidi_card = 0\n")
    r, w, filled = full_pipe()
    try:
        with Session(["-h"], start=False, env={"HOME": home}) as game:
            game.stderr_to = w
            game.start()
            os.close(w)
            w = None
            try:
                wait_blocked(game, ("pipe_write",), "the usage text to be written")
                if sig is not None:
                    game.process.send_signal(sig)
                    time.sleep(SIGNAL_SETTLES)
            except AssertionError as e:
                seen.trouble = str(e).splitlines()[0]
            err = drain(r, time.monotonic() + EXIT_TIMEOUT)
            wait_status(game, seen)
            seen.collect(game)
            seen.stderr = err[filled:].decode("latin-1")
    finally:
        os.close(r)
        if w is not None:
            os.close(w)
        shutil.rmtree(home, ignore_errors=True)
    return seen


# ----------------------------------------------------------------- reading the outputs


def stdout_levels(text):
    return {m.group(1) for m in re.finditer(r"^(\[[^\]]+\])  ", text, re.M)}


def starts_with_lines(text, patterns):
    lines = (text or "").splitlines()
    return len(lines) >= len(patterns) and \
        all(re.fullmatch(p, l) for p, l in zip(patterns, lines))


def signal_trace(sig):
    return harness.TRACES[sig]


# The first line of any of the game's traces, and what the library, the system
# and the sanitizers say of a crash.
CRASH_MARKS = tuple(trace.splitlines()[0] for trace in harness.TRACES.values()) + (
    "Shutting down Allegro due to signal", "Segmentation", "AddressSanitizer", "runtime error")


def crashed(seen):
    return (seen.status is not None and seen.status < 0) or \
        any(m in seen.stderr for m in CRASH_MARKS)


def describe(seen):
    """One line: what the run showed."""
    parts = ["status %s" % ("hung" if seen.status is None else seen.status)]
    if seen.frame:
        parts.append("frame")
    err = seen.stderr
    before = harness.before_usage(err)
    if before is not None:
        parts.append("usage" + (" after a complaint" if before else ""))
    traced = False
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGSEGV, signal.SIGHUP):
        if signal_trace(sig) in err:
            parts.append("trace of %s" % signal.Signals(sig).name)
            traced = True
    m = re.search(r"Cannot load picture (\S+)", seen.log or seen.stdout)
    if m:
        parts.append("cannot load " + m.group(1))
    if "Error setting graphics mode" in seen.stdout:
        parts.append("no graphics mode")
    levels = stdout_levels(seen.stdout)
    if levels:
        parts.append("stdout " + "".join(sorted(levels)))
    if seen.log is None:
        parts.append("no log file")
    if crashed(seen) and not traced:
        parts.append("CRASH")
    if seen.trouble:
        parts.append(seen.trouble)
    return ", ".join(parts)


# ----------------------------------------------------------------- judging

def judge_plays(levels):
    def judge(seen):
        faults = []
        if not seen.frame:
            faults.append("no first frame")
        if seen.status != 0:
            faults.append("ESC should end with 0")
        if stdout_levels(seen.stdout) != levels:
            faults.append("stdout levels %s, want %s"
                          % (sorted(stdout_levels(seen.stdout)), sorted(levels)))
        for notice in NOTICES_IN_PLAY:
            # However many rules point at standard output, a line is written once.
            if seen.stdout.count("[++]  %s\n" % notice) != 1:
                faults.append("%r not exactly once on stdout" % notice)
        if not starts_with_lines(seen.log, START_LINES) or harness.END_LINE not in seen.log:
            faults.append("game_log.txt lacks the start-up or teardown lines")
        if seen.log is not None and "[DD]" in seen.log:
            faults.append("debug line in game_log.txt")
        if crashed(seen):
            faults.append("crashed")
        return faults
    return judge


def judge_usage(complaint):
    """Status 5 with the usage text last on stderr, `complaint` (a regex, or
    None for the help option) before it, and nothing logged past the parser."""
    def judge(seen):
        faults = []
        if seen.status != harness.EXIT_USAGE:
            faults.append("status should be %d" % harness.EXIT_USAGE)
        err = seen.stderr
        before = harness.before_usage(err)
        if before is None:
            faults.append("usage text is not the end of stderr")
            before = err
        if complaint is None and before:
            faults.append("stderr holds more than the usage text: %r" % before)
        if complaint is not None and not re.search(complaint, before):
            faults.append("no parser complaint matching %r" % complaint)
        log = (seen.log or "").splitlines()
        if len(log) != len(START_LINES) or not starts_with_lines(seen.log, START_LINES):
            faults.append("game_log.txt should end at 'Parsing commandline': %r" % log[-2:])
        return faults
    return judge


def judge_picture_refused(name):
    def judge(seen):
        faults = []
        if seen.status != harness.EXIT_NO_PICTURE:
            faults.append("status should be %d" % harness.EXIT_NO_PICTURE)
        line = "[EE]  Cannot load picture %s from %s" % (name, seen.workdir)
        if (seen.log or "").splitlines()[-1:] != [line]:
            faults.append("last line of game_log.txt should be %r" % line)
        if line + "\n" not in seen.stdout:
            faults.append("%r not on stdout" % line)
        if not starts_with_lines(seen.log, START_LINES):
            faults.append("game_log.txt lacks the start-up lines")
        if crashed(seen):
            faults.append("crashed")
        return faults
    return judge


def judge_signal(sig, in_play):
    def judge(seen):
        faults = []
        if seen.status != harness.EXIT_SIGNALLED:
            faults.append("status should be %d (exit(-1))" % harness.EXIT_SIGNALLED)
        if seen.stderr != signal_trace(sig):
            faults.append("stderr should be exactly the trace, got %r" % seen.stderr)
        lines = START_LINES + ([r"\[\+\+\]  Starting game"] if in_play else [])
        if not starts_with_lines(seen.log, lines):
            faults.append("game_log.txt lacks the start-up lines")
        if in_play and harness.TIMER_LINE + "\n" not in (seen.log or ""):
            faults.append("game_log.txt lacks %r" % harness.TIMER_LINE)
        if seen.log is not None and harness.END_LINE in seen.log:
            faults.append("an emergency exit ran the normal teardown")
        return faults
    return judge


def judge_signal_before_exit(sig, usage_first, last_log_line):
    """255 and the trace after what the exit's own road wrote to stderr (the
    usage text, or nothing), and the log written out up to that road's last line."""
    def judge(seen):
        faults = []
        if seen.status != harness.EXIT_SIGNALLED:
            faults.append("status should be %d (exit(-1))" % harness.EXIT_SIGNALLED)
        trace = signal_trace(sig)
        before = seen.stderr[:-len(trace)] if seen.stderr.endswith(trace) else None
        if before is None or (harness.before_usage(before) != "" if usage_first else before):
            faults.append("stderr should be %s and the trace, got %r"
                          % ("the usage" if usage_first else "nothing else", seen.stderr))
        if not starts_with_lines(seen.log, START_LINES):
            faults.append("game_log.txt lacks the start-up lines")
        last = (seen.log or "").splitlines()[-1:]
        if not last or not re.fullmatch(last_log_line(seen), last[0]):
            faults.append("last line of game_log.txt should match %r" % last_log_line(seen))
        return faults
    return judge


def judge_no_display(seen):
    faults = []
    if seen.status != harness.EXIT_NO_GRAPHICS:
        faults.append("status should be %d" % harness.EXIT_NO_GRAPHICS)
    if "Error setting graphics mode\n" not in seen.stdout:
        faults.append("no 'Error setting graphics mode' message on stdout")
    line = "[II]  set_gfx_mode(GFX_AUTODETECT, 800, 600, 0, 0) failed, using another driver."
    if line not in (seen.log or "").splitlines():
        faults.append("game_log.txt lacks %r" % line)
    if "Setting up subbitmaps" in (seen.log or ""):
        faults.append("went on past the graphics mode")
    return faults


def judge_unwritable(seen):
    faults = []
    if not seen.frame:
        faults.append("no first frame")
    if seen.status != 0:
        faults.append("ESC should end with 0")
    if seen.log is not None:
        faults.append("a game_log.txt appeared")
    # Standard output says the game has no log file, instead of naming it.
    told = "[++]  Not using log file game_log.txt: Permission denied\n"
    notices = [n for n in NOTICES_IN_PLAY if n != "Using log file game_log.txt"]
    if told not in seen.stdout or "[++]  Using log file" in seen.stdout:
        faults.append("stdout should say %r instead of 'Using log file'" % told)
    for notice in notices:
        if "[++]  %s\n" % notice not in seen.stdout:
            faults.append("%r missing on stdout" % notice)
    if crashed(seen):
        faults.append("crashed")
    return faults


# ----------------------------------------------------------------- the rows

class Row:
    def __init__(self, name, expected, run, judge):
        self.name, self.expected, self.run, self.judge = name, expected, run, judge


def plays(args, levels, why=""):
    shown = {frozenset(QUIET): "notices", frozenset(WITH_INFO): "+info",
             frozenset(WITH_DEBUG): "+debug"}[frozenset(levels)]
    return Row("gvx " + " ".join(args) if args else "gvx",
               "frame, ESC -> 0, stdout %s%s" % (shown, "; " + why if why else ""),
               lambda: play_then_escape(args), judge_plays(levels))


def usage(args, complaint=None):
    return Row("gvx " + " ".join(args),
               "5, usage" + (" after '%s'" % complaint if complaint else " alone"),
               lambda: run_to_end(args), judge_usage(complaint))


# One row for each road the process takes: play to ESC (the rules of -l on
# the real standard output, each line once however many rules; one memory
# buffer in place of the video pages), and the usage, alone or after the
# parser's complaint.
def command_line_rows():
    return [
        plays([], QUIET),
        plays(["-l", "2", "-l", "3"], WITH_DEBUG, "two rules, each line once"),
        plays(["--no-page-flip"], QUIET, "one memory buffer"),
        usage(["-h"]),
        usage(["--bogus"], "unrecognized option"),
    ]


def remove(path):
    os.remove(path)


def cut_in_half(path):
    with open(path, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        f.write(data[:len(data) // 2])


def damaged(name, damage):
    return lambda directory: damage(os.path.join(directory, name))


def picture_rows():
    """A picture refused ends the game after its video pages or its memory
    buffer are given back, two roads; which pictures and which damage is the
    unit tests' table."""
    enemy, ground = harness.PICTURES["ENEMY_PICTURE"], harness.PICTURES["GROUND_PICTURE"]
    return [
        Row("%s cut in half" % enemy, "2, 'Cannot load picture %s'" % enemy,
            lambda: run_to_end(cwd_setup=damaged(enemy, cut_in_half)), judge_picture_refused(enemy)),
        Row("%s missing, --no-page-flip" % ground, "2, 'Cannot load picture %s'" % ground,
            lambda: run_to_end(["--no-page-flip"], cwd_setup=damaged(ground, remove)),
            judge_picture_refused(ground)),
    ]


def read_only_directory(directory):
    """The game and its pictures in a directory the game's user can read and
    enter but not write."""
    shutil.copy(harness.game_binary(), os.path.join(directory, "gvx"))
    os.chmod(os.path.join(directory, "gvx"), 0o755)
    for name in PICTURE_NAMES:
        os.chmod(os.path.join(directory, name), 0o644)
    os.chmod(directory, 0o555)


def as_game_user(directory):
    """Root writes anywhere whatever the modes say, so root runs the game as
    nobody; the X servers here take local clients of any user."""
    game = os.path.join(directory, "gvx")
    if os.geteuid() != 0:
        return [game]
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", game]


def system_rows():
    rows = [Row("read-only working directory", "frame, ESC -> 0, no game_log.txt, stdout says so",
                lambda: play_then_escape(cwd_setup=read_only_directory, command=as_game_user),
                judge_unwritable)]
    # SIGHUP: the terminal the game was started from closed.
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGSEGV, signal.SIGHUP):
        for in_play, when in ((False, "at start-up"), (True, "in play")):
            rows.append(Row("kill -%s %s" % (signal.Signals(sig).name[3:], when),
                            "255, trace on stderr, start-up lines in the log",
                            lambda s=sig, p=in_play: send_signal(s, p),
                            judge_signal(sig, in_play)))
    # Start-up's own exits, each with a signal recorded just before it: the
    # signal's trace and status win.
    refused = lambda seen: re.escape("[EE]  Cannot load picture bground.tga from %s" % seen.workdir)
    rows.append(Row("bground.tga a named pipe", "2, 'Cannot load picture bground.tga'",
                    lambda: signal_while_picture_read(None), judge_picture_refused("bground.tga")))
    rows.append(Row("kill -TERM while bground.tga (a named pipe) opens",
                    "255, trace, log ends 'Cannot load picture'",
                    lambda: signal_while_picture_read(signal.SIGTERM),
                    judge_signal_before_exit(signal.SIGTERM, False, refused)))
    rows.append(Row("gvx -h, stderr a full pipe", "5, usage alone",
                    lambda: signal_while_usage_written(None), judge_usage(None)))
    rows.append(Row("kill -TERM while -h waits on a full stderr", "255, usage then trace",
                    lambda: signal_while_usage_written(signal.SIGTERM),
                    judge_signal_before_exit(signal.SIGTERM, True,
                                             lambda seen: re.escape("[II]  Parsing commandline"))))
    rows.append(Row("no DISPLAY", "1, 'Error setting graphics mode'",
                    lambda: run_to_end(display=False), judge_no_display))
    rows.append(Row("no DISPLAY, -h", "5, usage alone (read before the graphics mode)",
                    lambda: run_to_end(["-h"], display=False), judge_usage(None)))
    return rows


# ----------------------------------------------------------------- the table

def run_row(row):
    started = time.monotonic()
    try:
        seen = row.run()
        faults = row.judge(seen)
        got = describe(seen)
    except Exception as e:   # a fault in driving the run is the row's result too
        faults, got = ["harness: %r" % e], "not run"
    with _print:
        print("%-46s | %-58s | %s%s  (%.1f s)" % (
            row.name, row.expected, got, "" if not faults else "  <-- " + "; ".join(faults),
            time.monotonic() - started), flush=True)
    return got, faults


def write_report(path, rows, results):
    with open(path, "w") as f:
        f.write("| Done | Expected | Got | Verdict |\n|---|---|---|---|\n")
        for row, (got, faults) in zip(rows, results):
            cell = lambda s: s.replace("|", "\\|")
            f.write("| `%s` | %s | %s | %s |\n" % (
                row.name, cell(row.expected), cell(got),
                "ok" if not faults else "**" + cell("; ".join(faults)) + "**"))


class ReliabilityTable(unittest.TestCase):

    def test_every_row_ends_as_expected(self):
        rows = command_line_rows() + picture_rows() + system_rows()
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            results = list(pool.map(run_row, rows))
        report = os.environ.get("GVX_RELIABILITY_REPORT")
        if report:
            write_report(report, rows, results)
        for row, (got, faults) in zip(rows, results):
            with self.subTest(row=row.name):
                self.assertEqual(faults, [], "expected %s, got %s" % (row.expected, got))


if __name__ == "__main__":
    harness.main()
