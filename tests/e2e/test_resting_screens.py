"""What the screen shows when the game does less: the stopped screens are drawn
only when they change, and a frame reaches its page row band by row band.
Judged by screenshots: a help page turned away and back shows the very same
pixels, what is held on the pause screen changes nothing, no row of a closed
box or panel stays behind, and the player's picture stays whole while he
walks."""

import time
import unittest

import harness
from harness import Session, close, GREY, BLUE, WHITE

from test_flows import box_shown, highlighted_tab, PAUSE_BOX, HELP_PANEL

PLAY_FIELD_BOTTOM = 535
PAGE_AREA = (104, 90, 710, 530)       # the tabs, the text and the page counter
PLAYER_SPRITE = 48


def page(number):
    return lambda shot: box_shown(shot, HELP_PANEL, 0.7) and highlighted_tab(shot) == [number]


def left_behind_rows(shot, box):
    """Rows of a box that still show its outline on both sides with its grey
    just inside: a band of the box the frames after it did not replace."""
    x0, y0, x1, y1 = box
    return [y for y in range(y0 + 1, y1)
            if close(shot.pixel(x0, y), BLUE, 2) and close(shot.pixel(x1, y), BLUE, 2)
            and close(shot.pixel(x0 + 1, y), GREY, 3) and close(shot.pixel(x1 - 1, y), GREY, 3)]


def wait_box_gone_whole(game, box):
    """The first shot with no row of `box` left behind. A frame reaches the
    window in strips of rows, so a shot taken while one is on its way may hold
    the box's lower rows for a moment; a box that stays is what counts."""
    def gone():
        shot = game.screenshot()
        return None if left_behind_rows(shot, box) else shot
    return harness.wait_until(gone, 10.0, "the box at %s gone whole" % (box,))


def outside(box):
    """The four bands of the screen around a box, as boxes."""
    x0, y0, x1, y1 = box
    w, h = harness.SCREEN_W - 1, harness.SCREEN_H - 1
    return [(0, 0, w, y0 - 1), (0, y1 + 1, w, h), (0, y0, x0 - 1, y1), (x1 + 1, y0, w, y1)]


# An enemy's picture reaches no farther than this from any of its body's pixels
# (its 64 x 64 picture), and its teeth are white like the player's art.
ENEMY_REACH = 64
PLAYER_REACH = 36     # the player's turned 48 x 48 picture stays within this


def player_picture(shot):
    """The player's white pixels, counted about his crosshair's square (the
    crosshair stands 20 right of and 50 above him while the mouse rests): their
    number, the box that holds them, and whether an enemy's body colour is so
    near that its white teeth may be among them (the count then proves
    nothing).  None when the square is not in view."""
    aim = harness.square_centre(shot)
    if aim is None:
        return None
    px, py = aim[0] - harness.CROSSHAIR_START[0], aim[1] - harness.CROSSHAIR_START[1]
    reach = PLAYER_REACH + 8   # and a little more, where a frame left behind would show
    points = [(x, y) for y in range(max(0, py - reach), min(PLAY_FIELD_BOTTOM, py + reach) + 1)
              for x in range(max(0, px - reach), min(harness.SCREEN_W - 1, px + reach) + 1)
              if shot.pixel(x, y) == WHITE]
    if not points:
        return 0, None, False
    xs, ys = [x for x, _ in points], [y for _, y in points]
    box = (min(xs), min(ys), max(xs), max(ys))
    near = (max(0, box[0] - ENEMY_REACH), max(0, box[1] - ENEMY_REACH),
            min(harness.SCREEN_W - 1, box[2] + ENEMY_REACH),
            min(PLAY_FIELD_BOTTOM, box[3] + ENEMY_REACH))
    crowded = shot.count(harness.ENEMY_BODY, near, tol=2) > 0
    return len(points), box, crowded


class RestingScreensTest(unittest.TestCase):

    def test_a_help_page_turned_away_and_back_shows_the_same_pixels(self):
        with Session() as game:
            game.wait_started()
            game.press_until("F1", page(1), "the help's first page")
            time.sleep(0.5)
            first = game.screenshot()
            game.key("Right")
            second = game.wait_shot(page(2))
            game.key("Left")
            game.wait_shot(page(1))
            time.sleep(0.5)
            back = game.screenshot()
            game.press_until("F1", lambda shot: not box_shown(shot, HELP_PANEL, 0.1),
                             "play after the help")
            wait_box_gone_whole(game, HELP_PANEL)
            time.sleep(0.5)
            later = game.screenshot()
            self.assertEqual(game.quit_with_escape(), 0)

        self.assertEqual(back.rows, first.rows, "page 1 again, over the same frozen world")
        self.assertGreater(second.differing(first, PAGE_AREA), 100, "page 2 is another page")
        for band in outside(HELP_PANEL):
            self.assertEqual(second.differing(first, band), 0, "the world around the panel, %s" % (band,))
        self.assertEqual(left_behind_rows(later, HELP_PANEL), [])

    def test_what_is_held_on_the_pause_screen_changes_nothing_and_the_box_leaves_whole(self):
        with Session() as game:
            game.wait_started()
            game.press_until("p", lambda shot: box_shown(shot, PAUSE_BOX, 0.9), "the pause screen")
            time.sleep(0.5)
            paused = game.screenshot()
            for k in ("Left", "Up", "space", "BackSpace"):
                game.keydown(k)
            game.mousedown(1)
            time.sleep(0.6)
            held = game.screenshot()
            game.mouseup(1)
            for k in ("Left", "Up", "space", "BackSpace"):
                game.keyup(k)
            time.sleep(0.5)
            let_go = game.screenshot()
            game.press_until("p", lambda shot: not box_shown(shot, PAUSE_BOX, 0.1),
                             "play after the pause")
            shots = [wait_box_gone_whole(game, PAUSE_BOX)]
            for _ in range(3):
                time.sleep(0.3)
                shots.append(game.screenshot())
            self.assertEqual(game.quit_with_escape(), 0)

        self.assertEqual(held.rows, paused.rows, "keys and a button held while paused")
        self.assertEqual(let_go.rows, paused.rows, "after they are let go")
        for shot in shots:
            self.assertEqual(left_behind_rows(shot, PAUSE_BOX), [])
        self.assertGreater(shots[-1].differing(paused, (0, 0, 799, PLAY_FIELD_BOTTOM)), 0,
                           "play goes on after the pause")

    def test_the_player_stays_whole_while_he_walks(self):
        with Session() as game:
            game.wait_started()
            # The player's own count, taken with no enemy beside him.
            def clear():
                seen = player_picture(game.screenshot())
                return seen if seen is not None and not seen[2] else None
            standing = harness.wait_until(clear, 15.0, "the player standing clear of the enemies")
            pixels = standing[0]

            # A frame reaches the window in strips of rows, so a shot can catch
            # one on its way, its upper rows new and its lower rows old: a
            # player or a square cut by that seam counts wrong. Each moment is
            # taken again, up to three times; a player really drawn wrong is
            # wrong in all three.
            def moment():
                for _ in range(3):
                    seen = player_picture(game.screenshot())
                    if seen is not None and (seen[2] or seen[0] == pixels):
                        break
                return seen
            sights = []
            for arrow in ("Left", "Up", "Right", "Down"):
                game.keydown(arrow)
                for _ in range(3):
                    time.sleep(0.2)
                    sights.append(moment())
                game.keyup(arrow)
            time.sleep(0.3)
            sights.append(moment())
            self.assertEqual(game.quit_with_escape(), 0)

        self.assertGreater(pixels, 50, "the player's art in white")
        places = set()
        judged = 0
        for seen in sights:
            self.assertIsNotNone(seen, "the crosshair's square in view")
            seen, where, crowded = seen
            if crowded:
                continue   # an enemy at his side: its white teeth may count
            judged += 1
            self.assertEqual(seen, pixels, "white pixels of the player, at %s" % (where,))
            self.assertLess(where[2] - where[0], PLAYER_SPRITE)
            self.assertLess(where[3] - where[1], PLAYER_SPRITE)
            places.add(where)
        self.assertGreaterEqual(judged, len(sights) // 2, "shots with the player clear of enemies")
        self.assertGreater(len(places), 1, "the player walked")


if __name__ == "__main__":
    harness.main()
