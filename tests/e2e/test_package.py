"""The Debian package as a player gets it: unpacked into a scratch root, its
files where an installed game keeps them, judged by Debian's own tools, and
its launcher playing from the player's own directory under a private X server.

The package is GVX_DEB (ctest makes it as `make package` does before this file
runs); the pictures it must carry are the build's own, in GVX_PICTURES.
"""

import errno
import fcntl
import gzip
import os
import re
import shutil
import stat
import subprocess
import tempfile
import time
import unittest

import harness

NOBODY = 65534     # the unprivileged user a root test run plays as
MAGENTA = (255, 0, 255)   # the sprites' see-through colour

LAUNCHER = "usr/games/gvx"
GAME = "usr/lib/games/gvx/gvx"
PICTURE_DIR = "usr/share/games/gvx"
DESKTOP_ENTRY = "usr/share/applications/gvx.desktop"
MANUAL_PAGE = "usr/share/man/man6/gvx.6.gz"
DOC_DIR = "usr/share/doc/gvx"

# The lines every game that starts and is ended by ESC leaves in its log.
START_UP_LINES = ("[++]  Using log file game_log.txt", "[++]  Starting game",
                  harness.TIMER_LINE, harness.END_LINE)


def deb_path():
    path = os.environ.get("GVX_DEB")
    if not path or not os.path.isfile(path):
        raise AssertionError("no package at %r: build it with `make package` (or cpack in a "
                             "build directory) and pass it in GVX_DEB" % path)
    return path


def icon_sizes():
    """The sizes the build draws the icon in, handed over by CMake."""
    sizes = tuple(int(n) for n in os.environ.get("GVX_ICON_SIZES", "").split())
    if not sizes:
        raise AssertionError("GVX_ICON_SIZES is not set: run the test through ctest")
    return sizes


def build_pictures():
    directory = os.environ.get("GVX_PICTURES")
    if not directory:
        raise unittest.SkipTest("GVX_PICTURES is not set")
    return directory


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=180, **kwargs)


def unpack(deb, into):
    result = run(["dpkg-deb", "-x", deb, into])
    if result.returncode != 0:
        raise AssertionError("dpkg-deb -x failed: " + result.stderr)
    # mkdtemp's 0700 would keep the unprivileged player out of the tree.
    os.chmod(into, 0o755)


# ----------------------------------------------------------------- running the launcher

class Launch:
    """One run of the unpacked launcher, from `cwd`, with the environment
    given on top of a bare one; standard output and error go to files."""

    def __init__(self, root, args, env, cwd, display=None, as_nobody=False, wrapper=()):
        self.outdir = tempfile.mkdtemp(prefix="gvx-pkg-out-")
        self._stdout = open(os.path.join(self.outdir, "stdout"), "wb")
        self._stderr = open(os.path.join(self.outdir, "stderr"), "wb")
        full_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        if display:
            full_env["DISPLAY"] = display
        full_env.update(env)

        def drop_privileges():
            os.setsid()
            if as_nobody:
                os.setgroups([])
                os.setgid(NOBODY)
                os.setuid(NOBODY)
        self.process = subprocess.Popen(
            list(wrapper) + [os.path.join(root, LAUNCHER)] + list(args), cwd=cwd, env=full_env,
            stdin=subprocess.DEVNULL, stdout=self._stdout, stderr=self._stderr,
            preexec_fn=drop_privileges)

    def wait(self, timeout):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the game did not end within %.0f s" % timeout) from None

    def close(self):
        harness.stop_process(self.process, grace=5.0)
        self._stdout.close()
        self._stderr.close()
        self.stdout, self.stderr = (self._read("stdout"), self._read("stderr"))
        shutil.rmtree(self.outdir, ignore_errors=True)

    def _read(self, name):
        with open(os.path.join(self.outdir, name), "rb") as f:
            return f.read().decode("latin-1")


def play_and_quit(x, launch, timeout=60.0):
    """Waits for the game's window, then holds ESC until the game ends (a
    press made before its loop polls the keys is lost); returns its status."""
    harness.wait_until(lambda: launch.process.poll() is not None or x.game_window(),
                       timeout, "the game's window", interval=0.2)
    if launch.process.poll() is not None:
        raise AssertionError("the game ended before its window showed (status %s)"
                             % launch.process.returncode)
    deadline = time.monotonic() + timeout
    while launch.process.poll() is None and time.monotonic() < deadline:
        x.x("xdotool", "keydown", "Escape")
        time.sleep(0.3)
        x.x("xdotool", "keyup", "Escape")
        try:
            launch.process.wait(timeout=2.0)
        except subprocess.TimeoutExpired:
            pass
    return launch.wait(1.0)


def launcher_lines(stderr):
    """What the launcher, or the game, said in the command's name."""
    return [line for line in stderr.splitlines() if line.startswith("gvx: ")]


def run_dir(state):
    """The directory the newest start played from, which its log lies in."""
    return os.path.dirname(os.path.realpath(os.path.join(state, "game_log.txt")))


def own_run_dir(state, launch):
    """The directory of the start whose launcher is `launch`: the launcher
    names it by its process, which the game keeps."""
    runs = [d for d in os.listdir(os.path.join(state, "games"))
            if d.endswith("-%d" % launch.process.pid)]
    if len(runs) != 1:
        raise AssertionError("start %d has %d directories in %s/games"
                             % (launch.process.pid, len(runs), state))
    return os.path.join(state, "games", runs[0])


def whole_log_faults(text, last):
    """What keeps `text` from being one start's whole log, from its first
    line to `last`, every line whole; empty when it is one."""
    lines = text.splitlines()
    faults = []
    if not lines or lines[0] != START_UP_LINES[0]:
        faults.append("does not begin with %r" % START_UP_LINES[0])
    if lines.count(START_UP_LINES[0]) != 1:
        faults.append("holds %d starts" % lines.count(START_UP_LINES[0]))
    if not lines or lines[-1] != last:
        faults.append("does not end with %r" % last)
    if not text.endswith("\n"):
        faults.append("its last line is cut")
    broken = [l for l in lines if not re.match(r"\[(EE|\+\+|II|DD)\]  \S", l)]
    if broken:
        faults.append("broken lines %r" % broken[:3])
    return faults


def read_text(path):
    with open(path, "rb") as f:
        return f.read().decode("latin-1")


def other_pid_namespace():
    """A command that runs the rest in a PID namespace of its own, as a
    process whose number is that of no process here; SkipTest when no such
    namespace can be made (it takes root)."""
    with open("/proc/sys/kernel/pid_max") as f:
        pid_max = int(f.read())
    number = next(n for n in range(pid_max - 1, 300, -1) if not os.path.exists("/proc/%d" % n))
    # The namespace's first process sets the number its next child gets.
    wrapper = ["unshare", "--pid", "--fork", "--mount-proc", "--kill-child", "sh", "-c",
               'echo %d >/proc/sys/kernel/ns_last_pid && "$0" "$@"; exit $?' % (number - 1)]
    probe = subprocess.run(wrapper + ["sh", "-c", "echo $$"], capture_output=True, text=True,
                           timeout=60)
    if probe.stdout.strip() != str(number):
        raise unittest.SkipTest("no PID namespace of its own can be made here (status %d: %s)"
                                % (probe.returncode, probe.stderr.strip()))
    return wrapper


def tree_of(top):
    """Everything under `top`, links not followed, as {path under top: what
    it is}: a directory, a file and its bytes, a link and its target, or
    another kind of file."""
    found = {}

    def look(path, name):
        mode = os.lstat(path).st_mode
        if stat.S_ISLNK(mode):
            found[name] = ("link", os.readlink(path))
        elif stat.S_ISDIR(mode):
            found[name] = ("directory",)
            for entry in os.listdir(path):
                look(os.path.join(path, entry), os.path.join(name, entry))
        elif stat.S_ISREG(mode):
            with open(path, "rb") as f:
                found[name] = ("file", f.read())
        else:
            found[name] = ("kind", stat.S_IFMT(mode))
    if os.path.lexists(top):
        look(top, ".")
    return found


# ----------------------------------------------------------------- planted in the player's directory

# How a start plays beside what was planted in the player's directory.
NAMED = "its log named"                  # from its own directory, game_log.txt naming its log
UNNAMED = "its log unnamed"              # from its own directory, saying game_log.txt does not
SCRATCH = "from a temporary directory"   # saying why

CLOCK_AHEAD = 4084214400   # 2099-06-05 in seconds since 1970: a clock that ran ahead
A_STARTS_NAME = "19990101T000000.000000000Z-55555"   # named as the launcher names a start


class Planting:
    """A player's directory to plant something in, the directory `outside`
    it that the launcher must leave as it is, and the starts made there
    before the row's own, oldest first."""

    def __init__(self, test, home=None):
        self.test = test
        self.home, self.outside = home or test.fresh_dir(), test.fresh_dir()
        self.tmp = test.fresh_dir(0o1777)
        self.state = os.path.join(self.home, ".local", "state", "gvx")
        self.games = os.path.join(self.state, "games")
        self.lock = os.path.join(self.state, ".logs.lock")
        self.starts = []
        os.makedirs(self.state)

    def env(self):
        return {"HOME": self.home, "TMPDIR": self.tmp}

    def start(self, clock=None):
        """One start (gvx -h), with the clock at `clock` seconds when given."""
        env = self.env()
        if clock is not None:
            fake = self.test.fresh_dir()
            with open(os.path.join(fake, "date"), "w") as f:
                f.write('#!/bin/sh\nexec %s -d @%d "$@"\n' % (shutil.which("date"), clock))
            os.chmod(os.path.join(fake, "date"), 0o755)
            env["PATH"] = fake + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")
        launch = Launch(self.test.root, ["-h"], env, self.test.fresh_dir())
        try:
            status = launch.wait(60)
        finally:
            launch.close()
        self.test.assertEqual((status, launcher_lines(launch.stderr)), (5, []), launch.stderr)
        self.starts.append(own_run_dir(self.state, launch))

    def write(self, path, text="another file's lines\n"):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


def games_a_link_to_starts_elsewhere(p):
    # More of them than are kept, each named and filled as a start is.
    elsewhere = os.path.join(p.outside, "starts")
    for n in range(12):
        start = os.path.join(elsewhere, "19990101T0000%02d.000000000Z-%d" % (n, 55500 + n))
        p.write(os.path.join(start, "game_log.txt"))
        p.write(os.path.join(start, ".start"), "%d\n" % (n + 1))
    os.symlink(elsewhere, p.games)


def games_a_dangling_link(p):
    os.symlink(os.path.join(p.outside, "starts"), p.games)


def games_a_regular_file(p):
    p.write(p.games)


def a_start_a_link_to_a_directory_elsewhere(p):
    elsewhere = os.path.join(p.outside, "start")
    p.write(os.path.join(elsewhere, "game_log.txt"))
    p.write(os.path.join(elsewhere, ".start"), "1\n")
    p.start()
    os.symlink(elsewhere, os.path.join(p.games, A_STARTS_NAME))
    for _ in range(10):
        p.start()


def lock_a_link_to_a_file_elsewhere(p):
    p.write(os.path.join(p.outside, "precious.txt"))
    os.symlink(os.path.join(p.outside, "precious.txt"), p.lock)


def lock_a_dangling_link(p):
    os.symlink(os.path.join(p.outside, "made-by-the-launcher"), p.lock)


def lock_a_named_pipe(p):
    os.mkfifo(p.lock)


def lock_a_directory(p):
    p.write(os.path.join(p.lock, "inside.txt"))


def lock_held_longer_than_a_start_waits(p):
    p.start()
    holder = os.open(p.lock, os.O_RDWR)
    p.test.addCleanup(os.close, holder)
    fcntl.flock(holder, fcntl.LOCK_EX)


def game_log_a_directory(p):
    p.write(os.path.join(p.state, "game_log.txt", "inside.txt"))


def starts_made_while_the_clock_ran_ahead(p):
    for _ in range(10):
        p.start(clock=CLOCK_AHEAD)
    p.start()


def strange_names_among_the_starts(p):
    p.start()
    for name in ("zzzz-99999", "0-1", "a b-3"):
        p.write(os.path.join(p.games, name, "notes.txt"))
    p.write(os.path.join(p.games, "notes.txt"))
    # As an older launcher left its starts: no .start, nothing to tell
    # whether its game still runs.
    p.write(os.path.join(p.games, A_STARTS_NAME, "game_log.txt"))
    for _ in range(10):
        p.start()


# What is planted, how, what must be left as planted (in the player's
# directory; everything outside it must be too), how the start plays, and the
# reason it gives ({state} the player's directory).
PLANTED = [
    ("games a link to starts elsewhere", games_a_link_to_starts_elsewhere, ["games"],
     SCRATCH, r"{state}/games is a symbolic link, not the launcher's"),
    ("games a dangling link", games_a_dangling_link, ["games"],
     SCRATCH, r"{state}/games is a symbolic link, not the launcher's"),
    ("games a regular file", games_a_regular_file, ["games"],
     SCRATCH, r"{state}/games is a regular file, not the launcher's"),
    ("a start's directory a link to one elsewhere", a_start_a_link_to_a_directory_elsewhere,
     ["games/" + A_STARTS_NAME], NAMED, None),
    (".logs.lock a link to a file elsewhere", lock_a_link_to_a_file_elsewhere, [".logs.lock"],
     UNNAMED, r"{state}/\.logs\.lock is a symbolic link, not the launcher's"),
    (".logs.lock a dangling link", lock_a_dangling_link, [".logs.lock"],
     UNNAMED, r"{state}/\.logs\.lock is a symbolic link, not the launcher's"),
    (".logs.lock a named pipe", lock_a_named_pipe, [".logs.lock"],
     UNNAMED, r"{state}/\.logs\.lock is a named pipe, not the launcher's"),
    (".logs.lock a directory", lock_a_directory, [".logs.lock"],
     UNNAMED, r"{state}/\.logs\.lock is a directory, not the launcher's"),
    (".logs.lock held longer than a start waits", lock_held_longer_than_a_start_waits, [],
     UNNAMED, r"another start has held {state}/\.logs\.lock for \d+ s"),
    ("game_log.txt a directory", game_log_a_directory, ["game_log.txt"],
     UNNAMED, r"{state}/game_log\.txt is a directory, not the launcher's"),
    ("starts made while the clock ran ahead", starts_made_while_the_clock_ran_ahead, [],
     NAMED, None),
    ("strange names among the starts", strange_names_among_the_starts,
     ["games/zzzz-99999", "games/0-1", "games/a b-3", "games/notes.txt", "games/" + A_STARTS_NAME],
     NAMED, None),
]


class PackageTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.deb = deb_path()
        cls.scratch = tempfile.mkdtemp(prefix="gvx-pkg-")
        os.chmod(cls.scratch, 0o755)
        cls.root = os.path.join(cls.scratch, "root")
        os.mkdir(cls.root)
        unpack(cls.deb, cls.root)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def tree_for_nobody(self):
        """(root, place): the package unpacked at root inside place, a
        directory the unprivileged player may enter, for the rest of what that
        player's run uses; a checkout in a private home is closed to it."""
        place = harness.directory_for_other_users("gvx-pkg-nobody-")
        self.addCleanup(shutil.rmtree, place, ignore_errors=True)
        root = os.path.join(place, "root")
        unpack(self.deb, root)
        return root, place

    def path(self, relative, root=None):
        return os.path.join(root or self.root, relative)

    def fresh_dir(self, mode=0o755, within=None):
        directory = tempfile.mkdtemp(prefix="d-", dir=within or self.scratch)
        os.chmod(directory, mode)
        return directory

    # -- the files

    def start_for_help(self, env, cwd=None):
        """One start of gvx -h, ended with the usage's status 5; the Launch,
        for what it said."""
        launch = Launch(self.root, ["-h"], env, cwd or self.fresh_dir())
        try:
            # A launcher held up by what it opens would never get here.
            status = launch.wait(60)
        finally:
            launch.close()
        self.assertEqual(status, harness.EXIT_USAGE, launch.stderr)
        return launch

    def test_files_sit_where_an_installed_game_keeps_them(self):
        executables = [LAUNCHER, GAME]
        readable = [os.path.join(PICTURE_DIR, name) for name in harness.PICTURE_NAMES] + [
            DESKTOP_ENTRY, MANUAL_PAGE, DOC_DIR + "/copyright", DOC_DIR + "/LICENSE"] + [
            "usr/share/icons/hicolor/%dx%d/apps/gvx.png" % (n, n) for n in icon_sizes()]
        for relative in executables + readable:
            with self.subTest(path=relative):
                mode = os.lstat(self.path(relative)).st_mode
                self.assertTrue(stat.S_ISREG(mode))
                expected = 0o755 if relative in executables else 0o644
                self.assertEqual(stat.S_IMODE(mode), expected)
        with open(self.path(LAUNCHER), "rb") as f:
            self.assertEqual(f.readline(), b"#!/bin/sh\n")
        with open(self.path(GAME), "rb") as f:
            self.assertEqual(f.read(4), b"\x7fELF")
        # The pictures are the build's own, byte for byte.
        for name in harness.PICTURE_NAMES:
            with self.subTest(picture=name), \
                    open(self.path(os.path.join(PICTURE_DIR, name)), "rb") as packed, \
                    open(os.path.join(build_pictures(), name), "rb") as built:
                self.assertEqual(packed.read(), built.read())
        with gzip.open(self.path(MANUAL_PAGE), "rt") as page:
            self.assertRegex(page.read(), r"(?m)^\.TH GVX 6 ")
        copyright_text = read_text(self.path(DOC_DIR + "/copyright"))
        self.assertTrue(copyright_text.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertIn("License: Expat", copyright_text)

    def test_control_fields_name_the_game_and_the_allegro_runtime(self):
        fields = run(["dpkg-deb", "-f", self.deb, "Package", "Section", "Maintainer",
                      "Depends", "Description"]).stdout
        print(fields)
        self.assertRegex(fields, r"(?m)^Package: gvx$")
        self.assertRegex(fields, r"(?m)^Section: games$")
        self.assertRegex(fields, r"(?m)^Maintainer: GVX developers <[^>]+@[^>]+>$")
        depends = re.search(r"(?m)^Depends: (.*)$", fields).group(1)
        packages = [d.strip().split()[0] for d in depends.split(",")]
        self.assertTrue(any(re.fullmatch(r"liballegro4\.\d+", p) for p in packages), depends)
        self.assertFalse([p for p in packages if p.endswith("-dev")], depends)
        # A summary and a description of several lines, not a placeholder.
        description = re.search(r"(?ms)^Description: (.*)", fields).group(1).splitlines()
        self.assertGreater(len(description), 3)
        self.assertIn("train", " ".join(description))

    def test_debian_tools_accept_the_menu_entry_manual_page_and_package(self):
        entry = self.path(DESKTOP_ENTRY)
        validate = run(["desktop-file-validate", entry])
        self.assertEqual((validate.returncode, validate.stdout + validate.stderr), (0, ""))
        lines = read_text(entry).splitlines()
        for line in ("[Desktop Entry]", "Name=" + harness.WINDOW_TITLE, "Exec=gvx --windowed", "Icon=gvx",
                     "Terminal=false", "Categories=Game;ActionGame;", "StartupWMClass=Gvx",
                     "[Desktop Action fullscreen]", "Name=Play full screen",
                     "Exec=gvx --fullscreen"):
            self.assertIn(line, lines)
        self.assertTrue([l for l in lines if l.startswith("Comment=") and len(l) > 20])

        lint = run(["mandoc", "-Tlint", self.path(MANUAL_PAGE)])
        self.assertEqual((lint.returncode, lint.stdout + lint.stderr), (0, ""))

        lintian = run(["lintian", "--display-info", "--fail-on", "error,warning", self.deb])
        print(lintian.stdout)
        tags = [l for l in lintian.stdout.splitlines() if re.match(r"[EWIPX]: ", l)]
        self.assertEqual([l for l in tags if l[0] in "EW"], [])
        self.assertEqual(lintian.returncode, 0, lintian.stdout + lintian.stderr)
        # Built with Debian's flags and stripped as Debian strips, the game draws
        # none of the notes about hardening or about sections left in.
        self.assertEqual([l for l in tags if re.match(
            r"I: gvx: (hardening-|binary-has-unneeded-section)", l)], [])

    def test_game_is_hardened_and_carries_no_path_of_the_build(self):
        # Control-flow protection needs every object linked in to carry it, the C
        # library's start files too: where the system's own programs lack it (as
        # on Debian 12), the game cannot have it either.
        ask_control_flow = "Control flow integrity: yes" in run(
            ["hardening-check", shutil.which("true")]).stdout
        check = run(["hardening-check"] + ([] if ask_control_flow else ["--nocfprotection"])
                    + [self.path(GAME)])
        print(check.stdout)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        for feature in ("Position Independent Executable", "Stack protected",
                        "Fortify Source functions", "Read-only relocations",
                        "Immediate binding"):
            self.assertRegex(check.stdout, r"(?m)^ %s: yes" % feature)
        with open(self.path(GAME), "rb") as f:
            game = f.read()
        source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        for place in (source, os.path.dirname(os.path.abspath(self.deb))):
            self.assertNotIn(os.fsencode(place), game)

    def test_icons_show_the_monster_on_the_ground_in_every_size(self):
        pictures = build_pictures()
        enemy = harness.load_picture(os.path.join(pictures, harness.PICTURES["ENEMY_PICTURE"]))
        ground = harness.load_picture(os.path.join(pictures, harness.PICTURES["GROUND_PICTURE"]))
        icons = {}
        for n in icon_sizes():
            icon = harness.load_picture(self.path("usr/share/icons/hicolor/%dx%d/apps/gvx.png" % (n, n)))
            rows = icon.rows
            self.assertEqual((icon.width, icon.height), (n, n))
            # Rounded corners: the very corner pixels are clear (at the smallest
            # sizes a corner pixel also covers some of the rounded edge), the
            # middle solid.
            for x, y in ((0, 0), (n - 1, 0), (0, n - 1), (n - 1, n - 1)):
                if n >= 32:
                    self.assertEqual(rows[y][x][3], 0, (n, x, y))
                else:
                    self.assertLess(rows[y][x][3], 64, (n, x, y))
            self.assertEqual(rows[n // 2][n // 2][3], 255, n)
            icons[n] = rows
        # At 64 pixels, the art's own scale, inside the dark frame every pixel
        # is the monster's or, where the monster is see-through, the ground's.
        frame = 4
        mismatched = []
        for y in range(frame, 64 - frame):
            for x in range(frame, 64 - frame):
                face = enemy.pixel(x, y)
                expected = ground.pixel(x, y) if face == MAGENTA else face
                if icons[64][y][x] != expected + (255,):
                    mismatched.append((x, y))
        self.assertEqual(mismatched, [])
        # The larger sizes keep the art's hard pixels: 2 and 4 times each.
        for n in (128, 256):
            factor = n // 64
            self.assertTrue(all(icons[n][y][x] == icons[64][y // factor][x // factor]
                                for y in range(n) for x in range(n)), n)

    # -- the launcher

    def test_launcher_plays_from_the_players_own_directory(self):
        cases = [("HOME alone", False), ("XDG_STATE_HOME set", True)]
        for what, use_xdg in cases:
            with self.subTest(what), harness.Xvfb() as x:
                home, elsewhere = self.fresh_dir(), self.fresh_dir()
                env = {"HOME": home}
                state = os.path.join(home, ".local", "state", "gvx")
                if use_xdg:
                    env["XDG_STATE_HOME"] = os.path.join(self.fresh_dir(), "state")
                    state = os.path.join(env["XDG_STATE_HOME"], "gvx")
                # An empty argument survives the launcher: dropped, it would
                # leave the last -l without its level (status 5).
                launch = Launch(self.root, ["-l", "3", "-l", ""], env, elsewhere, x.display)
                try:
                    status = play_and_quit(x, launch)
                finally:
                    launch.close()
                self.assertEqual(status, 0, launch.stderr)
                self.assertEqual(launcher_lines(launch.stderr), [])
                self.assertIn("[DD]  Depths : bground 16, enemy 16, bomb 16, explosion 16",
                              launch.stdout)
                log = read_text(os.path.join(state, "game_log.txt")).splitlines()
                for line in START_UP_LINES:
                    self.assertIn(line, log)
                self.assertEqual(os.listdir(elsewhere), [])
                # Only its player may enter it, as the XDG rules ask.
                self.assertEqual(oct(stat.S_IMODE(os.stat(state).st_mode)), oct(0o700))
                played_in = run_dir(state)
                self.assertEqual(os.path.dirname(played_in), os.path.join(state, "games"))
                for name in harness.PICTURE_NAMES:
                    self.assertEqual(os.path.realpath(os.path.join(played_in, name)),
                                     os.path.realpath(self.path(os.path.join(PICTURE_DIR, name))))

    def test_help_passes_through_with_status_five(self):
        for option in ("-h", "--help"):
            with self.subTest(option=option):
                home = self.fresh_dir()
                launch = Launch(self.root, [option], {"HOME": home}, self.fresh_dir())
                try:
                    status = launch.wait(60)
                finally:
                    launch.close()
                self.assertEqual(status, harness.EXIT_USAGE)
                self.assertIsNotNone(harness.before_usage(launch.stderr), launch.stderr)
                log = read_text(os.path.join(home, ".local/state/gvx/game_log.txt"))
                self.assertIn("[II]  Parsing commandline", log)

    def test_rejected_option_is_named_by_the_command_and_nothing_else_is_said(self):
        # Under X the library starts for real, sound and all: a probed sound
        # system would speak up on standard error here.
        with harness.Xvfb() as x:
            launch = Launch(self.root, ["--bogus"], {"HOME": self.fresh_dir()},
                            self.fresh_dir(), x.display)
            try:
                status = launch.wait(60)
            finally:
                launch.close()
        self.assertEqual(status, harness.EXIT_USAGE)
        self.assertEqual(harness.before_usage(launch.stderr), "gvx: unrecognized option '--bogus'\n",
                         launch.stderr)

    def test_help_started_together_keep_a_whole_log_each(self):
        home = self.fresh_dir()
        state = os.path.join(home, ".local", "state", "gvx")
        help_log_end = "[II]  Parsing commandline"
        for pair in range(8):
            launches = [Launch(self.root, ["--help"], {"HOME": home}, self.fresh_dir())
                        for _ in range(2)]
            try:
                statuses = [launch.wait(60) for launch in launches]
            finally:
                for launch in launches:
                    launch.close()
            for launch, status in zip(launches, statuses):
                with self.subTest(pair=pair, start=launch.process.pid):
                    self.assertEqual((status, harness.before_usage(launch.stderr)), (harness.EXIT_USAGE, ""),
                                     launch.stderr)
                    log = read_text(os.path.join(own_run_dir(state, launch), "game_log.txt"))
                    self.assertEqual(whole_log_faults(log, help_log_end), [])
            # The newest and the previous log are the pair's two.
            with self.subTest(pair=pair):
                self.assertEqual(
                    sorted(os.path.dirname(os.path.realpath(os.path.join(state, name)))
                           for name in ("game_log.txt", "previous_log.txt")),
                    sorted(own_run_dir(state, launch) for launch in launches))
        # Sixteen starts, of which the newest ten keep their directories.
        self.assertEqual(len(os.listdir(os.path.join(state, "games"))), 10)

    def test_starts_with_one_process_number_each_keep_their_own_directory_in_order(self):
        # Games in containers that share a home can all be process 1; process
        # numbers also wrap (at 32768 here), so within a second they do not
        # tell which start came first.
        one_pid = ["unshare", "--pid", "--fork", "--mount-proc"]
        if subprocess.run(one_pid + ["true"], capture_output=True).returncode != 0:
            self.skipTest("no PID namespace can be made here")
        home = self.fresh_dir()
        state = os.path.join(home, ".local", "state", "gvx")
        logs = []
        for _ in range(3):
            launch = Launch(self.root, ["--help"], {"HOME": home}, self.fresh_dir(), wrapper=one_pid)
            try:
                status = launch.wait(60)
            finally:
                launch.close()
            self.assertEqual((status, launcher_lines(launch.stderr)), (5, []))
            logs.append(run_dir(state))
        self.assertEqual(len(set(logs)), 3, logs)
        self.assertEqual(sorted(os.listdir(os.path.join(state, "games"))),
                         [os.path.basename(log) for log in logs])
        self.assertEqual(os.path.dirname(os.path.realpath(os.path.join(state, "previous_log.txt"))),
                         logs[1])

    def test_two_games_at_once_keep_a_whole_log_each(self):
        home = self.fresh_dir()
        state = os.path.join(home, ".local", "state", "gvx")
        with harness.Xvfb() as x1, harness.Xvfb() as x2:
            launches = [Launch(self.root, [], {"HOME": home}, self.fresh_dir(), x.display)
                        for x in (x1, x2)]
            try:
                statuses = [play_and_quit(x, launch) for x, launch in zip((x1, x2), launches)]
            finally:
                for launch in launches:
                    launch.close()
        logs = []
        for launch, status in zip(launches, statuses):
            self.assertEqual(status, 0, launch.stderr)
            self.assertEqual(launcher_lines(launch.stderr), [])
            logs.append(read_text(os.path.join(own_run_dir(state, launch), "game_log.txt")))
            self.assertEqual(whole_log_faults(logs[-1], START_UP_LINES[-1]), [])
        # The two links name the two logs, the later start's as the newest.
        named = [read_text(os.path.join(state, name))
                 for name in ("previous_log.txt", "game_log.txt")]
        self.assertEqual(sorted(named), sorted(logs))

    def test_a_games_log_outlives_later_help_and_rejected_options(self):
        home = self.fresh_dir()
        state = os.path.join(home, ".local", "state", "gvx")
        with harness.Xvfb() as x:
            game = Launch(self.root, [], {"HOME": home}, self.fresh_dir(), x.display)
            try:
                status = play_and_quit(x, game)
            finally:
                game.close()
        self.assertEqual(status, 0, game.stderr)
        game_log = read_text(os.path.join(state, "game_log.txt"))
        self.assertEqual(whole_log_faults(game_log, START_UP_LINES[-1]), [])
        game_dir = own_run_dir(state, game)
        for args, status in ((["--help"], 5), (["--bogus"], 5), (["-h"], 5)):
            launch = Launch(self.root, args, {"HOME": home}, self.fresh_dir())
            try:
                self.assertEqual(launch.wait(60), status)
            finally:
                launch.close()
            with self.subTest(args=args):
                self.assertEqual(read_text(os.path.join(game_dir, "game_log.txt")), game_log)
                self.assertIn("[II]  Parsing commandline",
                              read_text(os.path.join(state, "game_log.txt")))
                if args == ["--help"]:
                    # Right after the game, its log is the previous one.
                    self.assertEqual(read_text(os.path.join(state, "previous_log.txt")),
                                     game_log)

    def test_a_running_games_directory_outlasts_the_pruning(self):
        # A game in a container sharing the home runs in a PID namespace of its
        # own: its process number names no process of the later starts, or
        # another one.
        for where in ("beside the later starts", "in a PID namespace of its own"):
            with self.subTest(where):
                wrapper = () if where.startswith("beside") else other_pid_namespace()
                self.check_running_game_outlasts_the_pruning(wrapper)

    def check_running_game_outlasts_the_pruning(self, wrapper):
        home = self.fresh_dir()
        state = os.path.join(home, ".local", "state", "gvx")
        with harness.Xvfb() as x:
            game = Launch(self.root, [], {"HOME": home}, self.fresh_dir(), x.display,
                          wrapper=wrapper)
            try:
                harness.wait_until(lambda: game.process.poll() is not None or x.game_window(),
                                   60, "the game's window", interval=0.2)
                self.assertIsNone(game.process.poll(), "the game ended at its start: %s"
                                  % game._read("stderr"))
                # Named before the game took the launcher's place.
                game_dir = run_dir(state)
                for _ in range(11):
                    self.start_for_help({"HOME": home})
                # The ten newest starts, and the older one still playing.
                self.assertIsNone(game.process.poll(), "the game ended while the others started: %s"
                                  % game._read("stderr"))
                self.assertEqual(len(os.listdir(os.path.join(state, "games"))), 11,
                                 sorted(os.listdir(os.path.join(state, "games"))))
                self.assertTrue(os.path.isfile(os.path.join(game_dir, "game_log.txt")))
                status = play_and_quit(x, game)
            finally:
                game.close()
        self.assertEqual(status, 0, game.stderr)
        self.assertIn(START_UP_LINES[-1], read_text(os.path.join(game_dir, "game_log.txt")))
        # Once it has ended, the next start takes it away.
        self.start_for_help({"HOME": home})
        self.assertFalse(os.path.exists(game_dir))
        self.assertEqual(len(os.listdir(os.path.join(state, "games"))), 10)

    def test_unwritable_home_still_plays_and_the_launcher_says_where(self):
        def read_only_home(home):
            os.chmod(home, 0o555)

        def state_path_taken_by_a_file(home):
            with open(os.path.join(home, ".local"), "w") as f:
                f.write("not a directory\n")
        # Root writes anywhere: the read-only home is tried as an ordinary user.
        cases = [("read-only home", read_only_home, os.geteuid() == 0),
                 ("~/.local is a file", state_path_taken_by_a_file, False)]
        for what, spoil, as_nobody in cases:
            with self.subTest(what), harness.Xvfb() as x:
                root, within = (self.root, None) if not as_nobody else self.tree_for_nobody()
                home, tmp = self.fresh_dir(within=within), self.fresh_dir(0o1777, within)
                spoil(home)
                launch = Launch(root, [], {"HOME": home, "TMPDIR": tmp},
                                self.fresh_dir(within=within), x.display, as_nobody=as_nobody)
                try:
                    status = play_and_quit(x, launch)
                finally:
                    launch.close()
                print(what, "->", launch.stderr.strip())
                self.assertEqual(status, 0, launch.stderr)
                state = os.path.join(home, ".local", "state", "gvx")
                told = launcher_lines(launch.stderr)
                self.assertEqual(len(told), 1, launch.stderr)
                said = re.fullmatch(r"gvx: cannot write (.*); playing from (.*), where the log "
                                    r"is not kept", told[0])
                self.assertIsNotNone(said, told)
                self.assertEqual(said.group(1), state)
                self.assertEqual(os.path.dirname(said.group(2)), tmp)
                self.assertIn(harness.END_LINE, launch.stdout)
                # The scratch directory goes once the game has ended.
                harness.wait_until(lambda: not os.path.exists(said.group(2)), 30,
                                   "the scratch directory to be removed", interval=0.2)
                self.assertEqual(os.listdir(tmp), [])

    def test_what_is_planted_in_the_players_directory_is_left_alone(self):
        for what, plant, kept, plays, reason in PLANTED:
            with self.subTest(what):
                p = Planting(self)
                plant(p)
                self.judge_start_beside(p, kept, plays, reason and reason.replace(
                    "{state}", re.escape(p.state)))

    def judge_start_beside(self, p, kept, plays, reason):
        """Starts gvx -h beside what `p` planted and judges the start."""
        newest = os.path.join(p.state, "game_log.txt")
        named_before = os.path.realpath(newest) if os.path.lexists(newest) else None
        kept_before = {name: tree_of(os.path.join(p.state, name)) for name in kept}
        outside_before = tree_of(p.outside)
        launch = self.start_for_help(p.env())
        self.assertIsNotNone(harness.before_usage(launch.stderr), launch.stderr)
        self.assertEqual(tree_of(p.outside), outside_before, "outside the player's directory")
        for name in kept:
            self.assertEqual(tree_of(os.path.join(p.state, name)), kept_before[name], name)
        for name in ("game_log.txt", "previous_log.txt"):
            link = os.path.join(p.state, name)
            if os.path.islink(link):
                self.assertTrue(os.path.isfile(link), "%s names %s, which is gone"
                                % (name, os.readlink(link)))
        told = launcher_lines(launch.stderr)
        if plays == SCRATCH:
            self.assertEqual(len(told), 1, launch.stderr)
            said = re.fullmatch(r"gvx: %s; playing from (%s/gvx\.\w+), where the log is not kept"
                                % (reason, re.escape(p.tmp)), told[0])
            self.assertIsNotNone(said, told)
            harness.wait_until(lambda: not os.path.exists(said.group(1)), 30,
                               "the temporary directory to be removed", interval=0.2)
            return
        own = own_run_dir(p.state, launch)
        self.assertIn("[II]  Parsing commandline", read_text(os.path.join(own, "game_log.txt")))
        starts = p.starts + [own]
        self.assertEqual([d for d in starts[-10:] if not os.path.isdir(d)], [],
                         "among the ten newest starts")
        if plays == UNNAMED:
            self.assertEqual(len(told), 1, launch.stderr)
            self.assertRegex(told[0], r"^gvx: %s; game_log\.txt does not name this start's log, "
                             r"%s/game_log\.txt$" % (reason, re.escape(own)))
            self.assertEqual(os.path.realpath(newest) if os.path.lexists(newest) else None,
                             named_before)
            return
        self.assertEqual(told, [])
        self.assertEqual(os.path.realpath(newest), os.path.join(own, "game_log.txt"))
        if named_before:
            self.assertEqual(os.path.realpath(os.path.join(p.state, "previous_log.txt")),
                             named_before)
        self.assertEqual([d for d in starts[:-10] if os.path.exists(d)], [],
                         "older starts whose game has ended")

    def test_homes_as_the_xdg_rules_say(self):
        # A relative XDG_STATE_HOME is ignored; without an absolute HOME there is
        # no player's directory, and nothing is made where the player stands, nor
        # at the root (root's own runs too).
        xdg = self.fresh_dir()
        rows = [
            # what, the environment, the player's directory or the reason there is none
            ("XDG_STATE_HOME relative", {"XDG_STATE_HOME": "state"}, "{home}/.local/state/gvx"),
            ("HOME unset", {"HOME": None}, "HOME is not set"),
            ("HOME empty", {"HOME": ""}, "HOME is not set"),
            ("HOME relative", {"HOME": "home"}, "HOME, home, is not an absolute path"),
            ("HOME and XDG_STATE_HOME relative", {"HOME": "home", "XDG_STATE_HOME": "state"},
             "HOME, home, is not an absolute path"),
            ("HOME unset, XDG_STATE_HOME absolute", {"HOME": None, "XDG_STATE_HOME": xdg},
             xdg + "/gvx"),
        ]

        def at_the_root():
            games = "/.local/state/gvx/games"
            return sorted(os.listdir("/")), sorted(os.listdir(games)) if os.path.isdir(games) else None
        for what, given, where in rows:
            with self.subTest(what):
                home, tmp, cwd = self.fresh_dir(), self.fresh_dir(0o1777), self.fresh_dir()
                env = {"HOME": home, "TMPDIR": tmp}
                env.update(given)
                env = {k: v for k, v in env.items() if v is not None}
                root_before = at_the_root()
                launch = self.start_for_help(env, cwd)
                self.assertEqual(os.listdir(cwd), [])
                self.assertEqual(at_the_root(), root_before)
                told = launcher_lines(launch.stderr)
                if where.startswith("/") or where.startswith("{home}"):
                    state = where.replace("{home}", home)
                    self.assertEqual(told, [])
                    self.assertIn("[II]  Parsing commandline",
                                  read_text(os.path.join(state, "game_log.txt")))
                    continue
                self.assertEqual(len(told), 1, launch.stderr)
                said = re.fullmatch(r"gvx: %s; playing from (%s/gvx\.\w+), where the log is not "
                                    r"kept" % (re.escape(where), re.escape(tmp)), told[0])
                self.assertIsNotNone(said, told)
                self.assertEqual(os.listdir(home), [])
                harness.wait_until(lambda: not os.path.exists(said.group(1)), 30,
                                   "the temporary directory to be removed", interval=0.2)

    def test_a_start_with_no_inode_left_to_name_its_log_says_so(self):
        disk = self.fresh_dir()
        mounted = run(["mount", "-t", "tmpfs", "-o", "size=4m,nr_inodes=200,mode=0755", "tmpfs",
                       disk])
        if mounted.returncode != 0:
            self.skipTest("cannot mount a small file system here: %s" % mounted.stderr.strip())
        self.addCleanup(run, ["umount", disk])
        p = Planting(self, home=disk)
        p.start()
        first = p.starts[0]
        fillers = os.path.join(disk, "fillers")
        os.mkdir(fillers)
        left = 0
        try:
            while True:
                open(os.path.join(fillers, str(left)), "w").close()
                left += 1
        except OSError as e:
            if e.errno != errno.ENOSPC:
                raise
        # One inode given back at a time: the first start that makes its own
        # directory takes the last of them, and has none to name its log with.
        for attempt in range(60):
            left -= 1
            os.remove(os.path.join(fillers, str(left)))
            launch = self.start_for_help(p.env())
            told = launcher_lines(launch.stderr)
            if not [line for line in told if "playing from" in line]:
                break
        else:
            self.fail("no start made its own directory with %d inodes given back" % attempt)
        own = own_run_dir(p.state, launch)
        self.assertEqual(told, ["gvx: cannot write %s/game_log.txt: No space left on device; "
                                "game_log.txt does not name this start's log, %s/game_log.txt"
                                % (p.state, own)])
        self.assertEqual(os.path.realpath(os.path.join(p.state, "game_log.txt")),
                         os.path.join(first, "game_log.txt"))

    def test_picture_missing_from_the_tree_gives_the_games_status_two(self):
        root = os.path.join(self.fresh_dir(), "root")
        unpack(self.deb, root)
        os.remove(self.path(os.path.join(PICTURE_DIR, "enemy.bmp"), root))
        with harness.Xvfb() as x:
            home = self.fresh_dir()
            launch = Launch(root, [], {"HOME": home}, self.fresh_dir(), x.display)
            try:
                status = launch.wait(60)
            finally:
                launch.close()
        state = os.path.join(home, ".local", "state", "gvx")
        message = "[EE]  Cannot load picture enemy.bmp from %s" % own_run_dir(state, launch)
        self.assertEqual(status, harness.EXIT_NO_PICTURE, launch.stdout + launch.stderr)
        self.assertIn(message, launch.stdout.splitlines())
        self.assertIn(message, read_text(os.path.join(state, "game_log.txt")).splitlines())


if __name__ == "__main__":
    harness.main()
