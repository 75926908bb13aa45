"""The pause screen and the help screen over the frozen game, and leaving
them, judged by screenshots, game_log.txt and the exit status."""

import time
import unittest

import harness
from harness import Session, on_screen, close, GREY, BLUE, RED, BLACK

PAUSE_BOX = (160, 120, 640, 480)      # a fifth of the screen in from each side
HELP_PANEL = (64, 60, 736, 540)
TAB_DARK = on_screen(31, 31, 31)      # the tab of the page shown
TAB_LIGHT = on_screen(95, 95, 95)     # the other tabs
TAB_X = (220, 313, 415, 537, 630)     # tab labels of pages 1 to 5, at y 100
TEXT_LEFT, TEXT_RIGHT, TEXT_TOP = 104, 696, 160


def box_shown(shot, box, fill_share):
    """True when a grey box with a blue outline covers `box`: every outline
    pixel blue, and at least `fill_share` of the inside grey (text covers the rest)."""
    x0, y0, x1, y1 = box
    edge = [(x, y) for x in range(x0, x1 + 1) for y in (y0, y1)] + \
           [(x, y) for y in range(y0, y1 + 1) for x in (x0, x1)]
    if not all(close(shot.pixel(x, y), BLUE, 2) for x, y in edge):
        return False
    inside = [(x, y) for y in range(y0 + 1, y1, 5) for x in range(x0 + 1, x1, 5)]
    grey = sum(1 for x, y in inside if close(shot.pixel(x, y), GREY, 3))
    return grey >= fill_share * len(inside)


def centred_text(shot, colour, y, chars):
    """Pixels of `colour` in the 8-pixel row of a text of `chars` characters
    centred on x 400 with its top at y."""
    half = 4 * chars
    return shot.count(colour, (400 - half, y, 400 + half - 1, y + 7), tol=2)


def help_text_rows(shot):
    """Which of the help page's 10-pixel text lines hold black ink."""
    used = []
    for line in range((500 - TEXT_TOP) // 10):
        y = TEXT_TOP + 10 * line
        if shot.count(BLACK, (TEXT_LEFT, y, TEXT_RIGHT, y + 7), tol=1) > 0:
            used.append(line)
    return used


def highlighted_tab(shot):
    """Page numbers whose tab label is drawn in the dark colour."""
    return [page for page, x in enumerate(TAB_X, start=1)
            if shot.count(TAB_DARK, (x, 100, x + 79, 107), tol=2) > 5]


def log_events(log):
    return [l for l in log.splitlines() if l in ("[++]  Game paused", "[++]  Game resumed",
                                                 "[++]  Cleaning up memory")]


class FlowsTest(unittest.TestCase):

    def test_p_pauses_over_the_frozen_game_and_p_resumes_faster(self):
        with Session(["-l", "3"]) as game:
            playing = game.wait_started()
            game.key("p")
            time.sleep(0.3)
            paused = game.screenshot()
            time.sleep(1.0)
            still_paused = game.screenshot()
            # A long press closes the pause; P has to be let go before play
            # goes on, and it does not open the pause again.
            game.key("p", hold=0.8)
            time.sleep(0.2)
            resumed_at, resumed = time.monotonic(), game.screenshot()
            time.sleep(2.0)
            later_at, later = time.monotonic(), game.screenshot()
            game.key("Escape")
            self.assertEqual(game.wait_exit(), 0)
            log = game.log()
            kinds = harness.track_from_debug(game.stdout())

        self.assertFalse(box_shown(playing, PAUSE_BOX, 0.9))
        self.assertTrue(box_shown(paused, PAUSE_BOX, 0.9))
        self.assertGreater(centred_text(paused, RED, 240, len("PAUSED")), 20)
        self.assertGreater(centred_text(paused, BLACK, 312, len("'p' to resume")), 20)
        # The world under it and the display below it stand still.
        self.assertEqual(paused.rows, still_paused.rows)
        self.assertGreater(paused.count(harness.WHITE, (12, 544, 12 + 8 * 4 - 1, 551)), 10,
                           "the display's \"Year\" should show below the box")
        # Back to play: the box is gone, and from now on the clock runs at 100
        # ticks a second, so the train crawls 12.5 pixels a second, not 10.
        self.assertFalse(box_shown(resumed, PAUSE_BOX, 0.1))
        match_a, crawled_a = harness.find_train(resumed, kinds, harness.SCREEN_START)
        match_b, crawled_b = harness.find_train(later, kinds, harness.SCREEN_START)
        self.assertGreater(min(match_a, match_b), 0.95)
        self.assertAlmostEqual(crawled_b - crawled_a, (later_at - resumed_at) * 100 / 8, delta=3)
        self.assertEqual(log_events(log),
                         ["[++]  Game paused", "[++]  Game resumed", "[++]  Cleaning up memory"])

    def test_escape_on_the_pause_screen_ends_the_game(self):
        with Session() as game:
            game.wait_started()
            game.key("p")
            time.sleep(0.3)
            self.assertTrue(box_shown(game.screenshot(), PAUSE_BOX, 0.9))
            game.key("Escape")
            self.assertEqual(game.wait_exit(), 0)
            self.assertEqual(log_events(game.log()),
                             ["[++]  Game paused", "[++]  Game resumed",
                              "[++]  Cleaning up memory"])

    def test_f1_shows_the_help_and_the_arrows_turn_its_pages(self):
        with Session() as game:
            game.wait_started()
            game.key("F1")
            time.sleep(0.4)
            first_page = game.screenshot()
            # Left on page 1 stays there; two rights go to page 3.
            for arrow in ("Left", "Right", "Right"):
                game.key(arrow)
                time.sleep(0.2)
            third_page = game.screenshot()
            game.key("F1")
            time.sleep(0.5)
            back = game.screenshot()
            # Opened again, the help shows the page it was left on; right
            # arrows stop at page 5.
            game.key("F1")
            time.sleep(0.4)
            reopened = game.screenshot()
            for _ in range(3):
                game.key("Right")
                time.sleep(0.2)
            last_page = game.screenshot()
            game.key("F1")
            time.sleep(0.3)
            game.key("Escape")
            self.assertEqual(game.wait_exit(), 0)
            log = game.log()

        for shot in (first_page, third_page, reopened, last_page):
            self.assertTrue(box_shown(shot, HELP_PANEL, 0.7))
            self.assertGreater(centred_text(shot, RED, 68, len("HELP")), 10)
        # Page 1, the story, is laid out in 10 lines, the second and the ninth
        # a lone space; page 3, the controls, in 12, the second a lone space.
        self.assertEqual(highlighted_tab(first_page), [1])
        self.assertEqual(help_text_rows(first_page), [0, 2, 3, 4, 5, 6, 7, 9])
        self.assertEqual(highlighted_tab(third_page), [3])
        self.assertEqual(help_text_rows(third_page), [0] + list(range(2, 12)))
        self.assertGreater(third_page.count(TAB_LIGHT, (TAB_X[0], 100, TAB_X[0] + 79, 107)), 5)
        # F1 again: back to play, the panel gone.
        self.assertFalse(box_shown(back, HELP_PANEL, 0.1))
        self.assertEqual(highlighted_tab(reopened), [3])
        self.assertEqual(highlighted_tab(last_page), [5])
        self.assertEqual(log_events(log),
                         ["[++]  Game paused", "[++]  Game resumed"] * 2 +
                         ["[++]  Cleaning up memory"])


if __name__ == "__main__":
    harness.main()
