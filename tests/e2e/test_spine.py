"""The program's two ends: start-up, play, ESC and teardown, the help option,
and the single-buffer mode, judged by exit status, output and game_log.txt."""

import re
import unittest

import harness
from harness import Session, run_game


# Lines of a log, as regexes; SOME_ENEMIES stands for any number of
# "Adding enemy" lines (the bombs laid at start-up, the enemies spawned in play).
SOME_ENEMIES = object()
LIBRARY_ID = harness.LIBRARY_ID
START_LINES = harness.LOG_BEFORE_OPTIONS
PLAY_LINES = harness.LOG_BEFORE_MODE + harness.LOG_BUILDING_WORLD + [
    SOME_ENEMIES,
    r"\[II\]  Setting up game timer",
    SOME_ENEMIES,
    re.escape(harness.END_LINE),
]
# Standard output carries the notices alone.
PLAY_STDOUT = [l for l in PLAY_LINES if l is not SOME_ENEMIES and l.startswith(r"\[\+\+\]")]


def full_match(expected, text):
    """True when text is exactly the expected lines, in order."""
    pattern = "".join(r"(?:\[II\]  Adding enemy\n)*" if line is SOME_ENEMIES else line + r"\n"
                      for line in expected)
    return re.fullmatch(pattern, text) is not None


class SpineTest(unittest.TestCase):

    def play_and_quit(self, args):
        with Session(args) as game:
            game.wait_started()
            status = game.quit_with_escape()
            return status, game.stdout(), game.log()

    def test_escape_ends_play_with_every_start_and_teardown_line(self):
        for args in ([], ["--no-page-flip"], ["--do-page-flip"]):
            with self.subTest(args=args):
                status, stdout, log = self.play_and_quit(args)
                self.assertEqual(status, 0)
                self.assertTrue(full_match(PLAY_LINES, log), "game_log.txt:\n" + log)
                self.assertTrue(full_match(PLAY_STDOUT, stdout), "stdout:\n" + stdout)

    def test_debug_level_three_lays_out_the_world_on_stdout_only(self):
        with Session(["-l", "3"]) as game:
            game.wait_started()
            self.assertEqual(game.quit_with_escape(), 0)
            stdout, log = game.stdout(), game.log()
        lines = stdout.splitlines()
        # The four shared pictures are converted to the screen's 16 bits.
        self.assertIn("[DD]  Depths : bground 16, enemy 16, bomb 16, explosion 16", lines)
        adds = [l for l in lines if l.startswith("[DD]  Adding ")]
        # Five templates from '|' to 'V', then the track: a '-' head and 201 more.
        self.assertEqual([l[len("[DD]  Adding "):] for l in adds[:6]],
                         ["| to railroad", "/ to railroad", "- to railroad",
                          "\\ to railroad", "V to railroad", "- to railroad"])
        self.assertEqual(len(adds), 5 + 202)
        self.assertEqual(lines.count("[DD]  Railroad's empty : returning new_obj directly"), 2)
        # The bombs are laid after the last part and before "Railroad ready".
        last_part = max(i for i, l in enumerate(lines) if l.startswith("[DD]  Adding "))
        ready = lines.index("[DD]  Railroad ready")
        self.assertLess(last_part, ready)
        between = lines[last_part + 1:ready]
        self.assertTrue(all(l == "[II]  Adding enemy" for l in between), between)
        self.assertLess(ready, lines.index("[II]  Setting up game timer"))
        self.assertNotIn("[DD]", log)

    def test_help_option_prints_usage_and_ends_with_five(self):
        for args in (["-h"], ["--help"]):
            with self.subTest(args=args):
                result = run_game(args)
                self.assertEqual(result.returncode, harness.EXIT_USAGE)
                self.assertEqual(harness.before_usage(result.stderr), "", result.stderr)
                # Nothing after the command line: no graphics mode was asked for.
                self.assertTrue(full_match(START_LINES, result.log), result.log)
                self.assertNotIn("Starting game", result.stdout)


if __name__ == "__main__":
    harness.main()
