"""The pause screen and the help screen over the frozen game, and leaving
them, judged by screenshots, game_log.txt and the exit status."""

import time
import unittest

import harness
from harness import Session, on_screen, close, GREY, BLUE, RED, BLACK

PAUSE_BOX, HELP_PANEL = harness.PAUSE_BOX, harness.HELP_PANEL
TAB_DARK = on_screen(*harness.TAB_LIT)       # the tab of the page shown
TAB_LIGHT = on_screen(*harness.TAB_UNLIT)    # the other tabs
TAB_X, TAB_Y = harness.TAB_X, harness.TAB_Y  # tab labels of pages 1 to 5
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


def help_text(shot):
    """The black ink of the help page's text, as a set of pixels."""
    return {(x, y) for y in range(TEXT_TOP, 500, 2) for x in range(TEXT_LEFT, TEXT_RIGHT, 2)
            if close(shot.pixel(x, y), BLACK, 1)}


def highlighted_tab(shot):
    """Page numbers whose tab label is drawn in the dark colour."""
    return [page for page, x in enumerate(TAB_X, start=1)
            if shot.count(TAB_DARK, (x, TAB_Y, x + 79, TAB_Y + 7), tol=2) > 5]


def log_events(log):
    return [l for l in log.splitlines() if l in (harness.PAUSED_LINE, harness.RESUMED_LINE,
                                                 harness.END_LINE)]


class FlowsTest(unittest.TestCase):

    def test_p_pauses_over_the_frozen_game_and_p_resumes_faster(self):
        with Session(["-l", "3"]) as game:
            playing = game.wait_started()
            paused = game.press_until("p", lambda shot: box_shown(shot, PAUSE_BOX, 0.9),
                                      "the pause screen")
            time.sleep(1.0)
            still_paused = game.screenshot()
            # A long press closes the pause; P has to be let go before play
            # goes on, and it does not open the pause again.
            game.key("p", hold=0.8)
            resumed = game.wait_shot(lambda shot: not box_shown(shot, PAUSE_BOX, 0.1))
            # The clock ran while P was held, and the ticks owed then are run
            # back to back once it is let go: time the clock well after that
            # burst, over 20 years (8 s at 100 ticks a second, 10 s at 80).
            time.sleep(1.0)
            rate = harness.clock_rate(game, years=20)
            self.assertEqual(game.quit_with_escape(), 0)
            log = game.log()

        self.assertFalse(box_shown(playing, PAUSE_BOX, 0.9))
        self.assertTrue(box_shown(paused, PAUSE_BOX, 0.9))
        self.assertGreater(centred_text(paused, RED, 240, len("PAUSED")), 20)
        self.assertGreater(centred_text(paused, BLACK, 312, len("'p' to resume")), 20)
        # The world under it and the display below it stand still.
        self.assertEqual(paused.rows, still_paused.rows)
        self.assertGreater(paused.count(harness.WHITE, (12, 544, 12 + 8 * 4 - 1, 551)), 10,
                           "the display's \"Year\" should show below the box")
        # Back to play: the box is gone, and from now on the clock runs at 100
        # ticks a second, not 80.  (The world goes on where the ticks put it:
        # DriverLoopTest.TicksOwedWhileTheResumingKeyIsHeldAreCaughtUp and
        # TrainTest.TrainFollowsTheTimelineOfAWholeGame.)
        self.assertFalse(box_shown(resumed, PAUSE_BOX, 0.1))
        self.assertGreater(rate, 90, "ticks a second after the pause")
        self.assertLess(rate, 112, "ticks a second after the pause")
        self.assertEqual(log_events(log),
                         [harness.PAUSED_LINE, harness.RESUMED_LINE, harness.END_LINE])

    def test_escape_on_the_pause_screen_ends_the_game(self):
        with Session() as game:
            game.wait_started()
            game.press_until("p", lambda shot: box_shown(shot, PAUSE_BOX, 0.9), "the pause screen")
            self.assertEqual(game.quit_with_escape(), 0)
            self.assertEqual(log_events(game.log()),
                             [harness.PAUSED_LINE, harness.RESUMED_LINE,
                              harness.END_LINE])

    def test_f1_shows_the_help_and_the_arrows_turn_its_pages(self):
        def page(number):
            return lambda shot: box_shown(shot, HELP_PANEL, 0.7) and \
                highlighted_tab(shot) == [number]

        def turn(game, arrows, number):
            """The page once the arrow presses are all taken: they wait in the
            keyboard buffer, and the help takes one a pass (about 50 ms)."""
            for arrow in arrows:
                game.key(arrow)
            game.wait_shot(page(number))
            time.sleep(1.0)
            return game.screenshot()

        def helpless(shot):
            return not box_shown(shot, HELP_PANEL, 0.1)

        with Session() as game:
            game.wait_started()
            first_page = game.press_until("F1", page(1), "the help's first page")
            # Left on page 1 stays there; two rights go to page 3.
            third_page = turn(game, ("Left", "Right", "Right"), 3)
            back = game.press_until("F1", helpless, "play after the help")
            # Opened again, the help shows the page it was left on; right
            # arrows stop at page 5.
            reopened = game.press_until("F1", page(3), "the help again")
            last_page = turn(game, ("Right",) * 3, 5)
            game.press_until("F1", helpless, "play after the help")
            self.assertEqual(game.quit_with_escape(), 0)
            log = game.log()

        for shot in (first_page, third_page, reopened, last_page):
            self.assertTrue(box_shown(shot, HELP_PANEL, 0.7))
            self.assertGreater(centred_text(shot, RED, 68, len("HELP")), 10)
        # Each page shows text of its own (how each is laid out:
        # HelpLayoutTest.PageOneIsLaidOutInTenLines, HelpLayoutTest.EveryPageShowsItsFixtureLines).
        self.assertEqual(highlighted_tab(first_page), [1])
        self.assertEqual(highlighted_tab(third_page), [3])
        texts = [help_text(shot) for shot in (first_page, third_page, last_page)]
        for text in texts:
            self.assertGreater(len(text), 200, "black text on the page")
        for one, other in ((0, 1), (1, 2), (0, 2)):
            self.assertGreater(len(texts[one] ^ texts[other]), 100, "pages %d and %d" % (one, other))
        self.assertGreater(third_page.count(TAB_LIGHT, (TAB_X[0], TAB_Y, TAB_X[0] + 79, TAB_Y + 7)), 5)
        # F1 again: back to play, the panel gone.
        self.assertFalse(box_shown(back, HELP_PANEL, 0.1))
        self.assertEqual(highlighted_tab(reopened), [3])
        self.assertEqual(highlighted_tab(last_page), [5])
        self.assertEqual(log_events(log),
                         [harness.PAUSED_LINE, harness.RESUMED_LINE] * 2 +
                         [harness.END_LINE])


if __name__ == "__main__":
    harness.main()
