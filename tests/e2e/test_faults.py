"""Faults a real machine throws at a running game: stopped and continued, a
user allowed too few processes, the terminal closed, the reader of standard
output gone, killed outright (its shared memory gone with it), a log file name
that is not a file of its own, and a full disk. Each is judged by the exit
status, the outputs, game_log.txt, the screen and the system's shared memory.

    python3 test_faults.py path/to/gvx
"""

import errno
import os
import re
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import unittest

import harness
from harness import Session, Timeout

PAUSE_BOX = harness.PAUSE_BOX
STOP_SECONDS = 10.0
# A stop's ticks are dropped but the one that opens the pause; a short lag of up
# to harness.OWED_TICKS_BOUND ticks (a year's) is still caught up: a year at most,
# and one more for the ticks between the last look at the panel and the stop.
YEARS_A_STOP_MAY_RUN = 2
NO_CLOCK_LINE = ("[EE]  Cannot start the game timer: the library could not make its "
                 "thread (too many processes, or too little memory)")
STOP_LINE = r"\[II\]  \d+ ticks owed at once, the game was stopped: \d+ dropped, pausing"


def pause_shown(shot):
    return harness.box_outline_shown(shot, PAUSE_BOX)


def play_then_escape(test, game):
    """The game is playing: its year moves on. Then ESC ends it with 0."""
    harness.wait_year_change(game)
    test.assertEqual(game.quit_with_escape(), 0, game.stderr())


class StoppedGame(unittest.TestCase):

    def test_a_long_stop_opens_the_pause_screen_instead_of_a_burst(self):
        with Session() as game:
            game.wait_started()
            watch = harness.YearWatch(game)
            watch.next_turn(time.monotonic() + 15.0)
            game.send_signal(signal.SIGSTOP)
            time.sleep(STOP_SECONDS)
            game.send_signal(signal.SIGCONT)
            # Until the pause box shows, count the turns of the year: 10 s at 80
            # ticks a second would be 20 years run back to back.
            turns, shot = 0, game.screenshot()
            deadline = time.monotonic() + 15.0
            while not pause_shown(shot) and time.monotonic() < deadline:
                try:
                    watch.next_turn(time.monotonic() + 0.2)
                    turns += 1
                except Timeout:
                    pass
                shot = game.screenshot()
            self.assertTrue(pause_shown(shot), "no pause screen after the stop")
            self.assertTrue(harness.year_shown(shot), "no year on the panel under the pause box")
            self.assertLessEqual(turns, YEARS_A_STOP_MAY_RUN, "the stop's ticks were run")
            # The pause holds: the year stays while the box is up.
            time.sleep(1.0)
            held = game.screenshot()
            self.assertTrue(pause_shown(held))
            box = harness.YEAR_BOX
            self.assertEqual(held.differing(shot, box), 0, "the year moved under the pause box")
            game.press_until("p", lambda s: not pause_shown(s), "the game going on")
            play_then_escape(self, game)
            log = game.log()
        lines = log.splitlines()
        stops = [l for l in lines if re.fullmatch(STOP_LINE, l)]
        self.assertEqual(len(stops), 1, "\n".join(lines[-20:]))
        after_stop = lines[lines.index(stops[0]):]
        self.assertIn(harness.PAUSED_LINE, after_stop)
        # The log's own account: more ticks were owed than a short lag holds, and
        # all but the one that opens the pause were dropped.
        owed, dropped = map(int, re.findall(r"\d+", stops[0])[:2])
        self.assertGreater(owed, harness.OWED_TICKS_BOUND)
        self.assertEqual(dropped, owed - 1)


class ClockThatCannotStart(unittest.TestCase):

    def test_a_user_allowed_two_processes_ends_with_its_status_and_line(self):
        # Root's processes are not counted against the limit: the game runs as a
        # user of its own, whose only processes are the game's.
        if os.geteuid() != 0:
            self.skipTest("needs root, to run the game as a user with no other processes")
        uid = 60000 + os.getpid() % 5000
        as_user = ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups"]
        # The user executes the game by its path, so it lies where that user may
        # enter; the working directory is entered before the user is taken on.
        place = harness.directory_for_other_users("gvx-e2e-user-")
        self.addCleanup(shutil.rmtree, place, ignore_errors=True)
        binary = os.path.join(place, "gvx")
        shutil.copy(harness.game_binary(), binary)
        if subprocess.run(as_user + ["test", "-x", binary]).returncode != 0:
            self.skipTest("user %d may not execute %s (a file system mounted noexec?)"
                          % (uid, binary))

        with Session(start=False, cwd_setup=lambda directory: os.chmod(directory, 0o777)) as game:
            game._stdout = open(os.path.join(game.workdir, "stdout.txt"), "wb")
            game._stderr = open(os.path.join(game.workdir, "stderr.txt"), "wb")
            game.process = subprocess.Popen(
                as_user + ["prlimit", "--nproc=2", binary],
                cwd=game.workdir, env=game.env, stdin=subprocess.DEVNULL,
                stdout=game._stdout, stderr=game._stderr)
            status = game.wait_exit(20.0)
            log, out = game.log(), game.stdout()
        self.assertEqual(status, harness.EXIT_NO_CLOCK, "stderr:\n" + game.stderr())
        self.assertEqual(log.splitlines()[-1:], [NO_CLOCK_LINE])
        self.assertIn(NO_CLOCK_LINE + "\n", out)
        self.assertIn(harness.TIMER_LINE, log)


class EndsWithATrace(unittest.TestCase):

    def test_sighup_ends_the_game_as_sigterm_does(self):
        with Session() as game:
            game.wait_started()
            time.sleep(1.0)
            game.send_signal(signal.SIGHUP)
            status = game.wait_exit(10.0)
            err, log = game.stderr(), game.log()
        self.assertEqual(status, harness.EXIT_SIGNALLED)
        self.assertEqual(err, harness.TRACES[signal.SIGHUP])
        self.assertIn(harness.TIMER_LINE + "\n", log)
        self.assertNotIn(harness.END_LINE, log)

    def test_killed_outright_the_log_keeps_its_start_up_lines(self):
        with Session() as game:
            game.wait_started()
            time.sleep(3.0)
            game.send_signal(signal.SIGKILL)
            self.assertEqual(game.wait_exit(10.0), -signal.SIGKILL)
            lines = game.log().splitlines()
        expected = harness.LOG_BEFORE_MODE + harness.LOG_BUILDING_WORLD + \
            [re.escape(harness.TIMER_LINE)]
        found = [l for l in lines if any(re.fullmatch(p, l) for p in expected)]
        self.assertEqual(len(found), len(expected), "game_log.txt:\n" + "\n".join(lines))


def shared_memory_of(pid):
    """The System V shared memory segments the process made, as (mode, size)."""
    with open("/proc/sysvipc/shm") as f:
        rows = [line.split() for line in f.read().splitlines()[1:]]
    return [(int(r[2], 8), int(r[3])) for r in rows if int(r[4]) == pid]


class SharedImage(unittest.TestCase):
    """The window's picture lives in shared memory the X server reads: while the
    game runs no other user may open it, and however the game ends it goes."""

    MARKED_TO_GO = 0o1000   # SHM_DEST: freed once nobody holds it

    def test_a_game_killed_outright_leaves_no_shared_memory_behind(self):
        with Session() as game:
            game.wait_started()
            pid = game.process.pid
            held = shared_memory_of(pid)
            game.send_signal(signal.SIGKILL)
            self.assertEqual(game.wait_exit(10.0), -signal.SIGKILL)
            # The X server lets go of it once it sees the game's connection close.
            harness.wait_until(lambda: not shared_memory_of(pid), 10.0,
                               "the killed game's shared memory gone")
        self.assertTrue(held, "the game shows its window from shared memory")
        for mode, size in held:
            self.assertEqual(mode & 0o777, 0o600, "a segment of %d bytes: the player's alone" % size)
            self.assertTrue(mode & self.MARKED_TO_GO, "a segment of %d bytes, marked to go" % size)


class ReaderOfStandardOutputGone(unittest.TestCase):

    def test_the_game_plays_on_and_keeps_its_log(self):
        # As `gvx -l 3 | head -1`: the reader takes a line and goes away.
        with Session(["-l", "3"], start=False) as game:
            reader, writer = os.pipe()
            game._stdout = os.fdopen(writer, "wb")
            game._stderr = open(os.path.join(game.workdir, "stderr.txt"), "wb")
            game.process = subprocess.Popen(
                [harness.game_binary(), "-l", "3"], cwd=game.workdir, env=game.env,
                stdin=subprocess.DEVNULL, stdout=writer, stderr=game._stderr)
            game._stdout.close()
            with os.fdopen(reader, "rb") as out:
                first = out.readline()
            self.assertTrue(first.startswith(b"[++]  Using log file"), first)
            game.wait_started()
            # Spraying characters logs a debug line every few ticks: standard
            # output is written to in play, with no one reading it.
            game.move_mouse(0, 0)
            game.click(3)
            game.mousedown(1)
            try:
                time.sleep(3.0)
            finally:
                game.mouseup(1)
            self.assertTrue(game.running(), "the game ended: %s" % game.process.returncode)
            play_then_escape(self, game)
            log = game.log()
        self.assertEqual(log.splitlines()[-1:], [harness.END_LINE])


class LogFileNameTaken(unittest.TestCase):
    """game_log.txt already there as something that is not the game's own
    file: left alone, and the game plays without a log file, saying so."""

    def play_beside(self, make, fault):
        """Plays a game with game_log.txt made by make(path, target), `target`
        a path in a directory of its own outside the working directory.
        Returns the kind of game_log.txt after the game, and {name: text} of
        the files in the target's directory."""
        outside = tempfile.mkdtemp(prefix="gvx-e2e-outside-")
        try:
            def setup(directory):
                make(os.path.join(directory, "game_log.txt"), os.path.join(outside, "precious.txt"))

            with Session(cwd_setup=setup) as game:
                game.wait_started(timeout=20.0)
                play_then_escape(self, game)
                path = os.path.join(game.workdir, "game_log.txt")
                kind = os.lstat(path).st_mode
                if stat.S_ISFIFO(kind):
                    os.unlink(path)   # the session would wait for a writer to read it
                out = game.stdout()
            found = {}
            for name in os.listdir(outside):
                with open(os.path.join(outside, name)) as f:
                    found[name] = f.read()
        finally:
            shutil.rmtree(outside, ignore_errors=True)
        self.assertIn("[++]  Not using log file game_log.txt: %s\n" % fault, out)
        self.assertNotIn("[++]  Using log file", out)
        self.assertIn(harness.END_LINE + "\n", out)
        return kind, found

    def test_a_symbolic_link_is_not_followed(self):
        text = "another file's lines\n"

        def make(path, target):
            with open(target, "w") as f:
                f.write(text)
            os.symlink(target, path)
        kind, found = self.play_beside(make, "it is a symbolic link")
        self.assertTrue(stat.S_ISLNK(kind))
        self.assertEqual(found, {"precious.txt": text}, "the link's target was written")

    def test_a_dangling_symbolic_link_makes_no_file(self):
        kind, found = self.play_beside(lambda path, target: os.symlink(target, path),
                                       "it is a symbolic link")
        self.assertTrue(stat.S_ISLNK(kind))
        self.assertEqual(found, {}, "the link's target was made")

    def test_a_named_pipe_does_not_hold_start_up(self):
        kind, _ = self.play_beside(lambda path, _target: os.mkfifo(path), "it is not a regular file")
        self.assertTrue(stat.S_ISFIFO(kind), "the named pipe was replaced")


class FullDisk(unittest.TestCase):

    def test_a_full_file_system_is_reported_once_and_play_goes_on(self):
        disk = tempfile.mkdtemp(prefix="gvx-e2e-disk-")
        try:
            mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m,mode=0755",
                                      "tmpfs", disk], capture_output=True, text=True)
        except OSError as e:
            mounted = subprocess.CompletedProcess([], 1, "", str(e))
        if mounted.returncode != 0:
            os.rmdir(disk)
            self.skipTest("cannot mount a small file system here: %s" % mounted.stderr.strip())
        try:
            harness.copy_pictures(disk)
            fill(disk)
            with DiskSession(disk) as game:
                game.wait_started()
                play_then_escape(self, game)
                err = game.stderr()
        finally:
            subprocess.run(["umount", disk], check=False)
            os.rmdir(disk)
        reports = [l for l in err.splitlines() if l.startswith("Cannot write the log file")]
        self.assertEqual(reports, ["Cannot write the log file game_log.txt: No space left on "
                                   "device; the game goes on"], err)


def fill(directory):
    """Writes a file that takes every byte the file system has left."""
    with open(os.path.join(directory, "filler"), "wb", buffering=0) as f:
        for size in (65536, 1):
            try:
                while f.write(b"\0" * size):
                    pass
            except OSError as e:
                if e.errno != errno.ENOSPC:
                    raise


class DiskSession(Session):
    """A session whose game plays in `disk`, not in the session's own directory."""

    def __init__(self, disk, **kwargs):
        super().__init__(**kwargs)
        self.disk = disk

    def start(self):
        self._stdout = open(os.path.join(self.workdir, "stdout.txt"), "wb")
        self._stderr = open(os.path.join(self.workdir, "stderr.txt"), "wb")
        self.process = subprocess.Popen(
            [harness.game_binary()], cwd=self.disk, env=self.env, stdin=subprocess.DEVNULL,
            stdout=self._stdout, stderr=self._stderr)


if __name__ == "__main__":
    harness.main()
