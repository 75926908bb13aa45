"""The world under a real X server: the first frames fill the play field with
the game's own pictures in their own colours, the clock runs at its starting
pace, and the arrow keys move the player and, once he nears the edge, the
camera.

Where each thing stands and how it is drawn is the unit tests' business:
the ground's tiles (Background.TilesStartAtTheOffsetWithinEachScreenful), the
track's window (Railroad.WindowFollowsTheYear), the train's place and turn
(TrainTest.TrainFollowsTheTimelineOfAWholeGame, Train.TurnsAboutItsMiddleTowards
ItsHeading), the layers (Frame.LayersStackFromBackgroundToPlayer), the player's
art (WorldDrawingTest.PlayerPictureHoldsFiveRowsOfWhiteArtOnMagenta), his steps
(CameraTest.StepsMoveTwoPixelsButNeverLeaveTheBox) and the camera's thresholds
(CameraTest.CameraScrollsAtItsThresholds).  Here the screen is judged by what
changes and what stays, and by the crosshair's square."""

import collections
import time
import unittest

import harness
from harness import Session, PLAY_FIELD, PLAYER_SCREEN, CROSSHAIR_START, changed_share

AIM_START = (PLAYER_SCREEN[0] + CROSSHAIR_START[0], PLAYER_SCREEN[1] + CROSSHAIR_START[1])
# Of the play field's marks, the track's share at least, with enemies walking
# about in numbers.
SLID_SHARE = 0.2


def ground_colours():
    """The ground picture's colours as the game's 16-bit screen shows them,
    the commonest first."""
    tile = harness.load_picture(
        "%s/%s" % (harness.picture_dir(), harness.PICTURES["GROUND_PICTURE"]))
    counts = collections.Counter(harness.on_screen(*tile.pixel(x, y))
                                 for y in range(tile.height) for x in range(tile.width))
    return [colour for colour, _ in counts.most_common()]


def commonest(shot, box):
    counts = collections.Counter(shot.pixel(x, y) for y in range(box[1], box[3] + 1, 3)
                                 for x in range(box[0], box[2] + 1, 3))
    return counts.most_common(1)[0][0]


def marks(shot, ground):
    """The play field's pixels that are not the ground's: the track, the train,
    the player, the enemies."""
    rows = shot.rows
    return {(x, y) for y in range(0, harness.PLAYFIELD_BOTTOM + 1, 2)
            for x, colour in enumerate(rows[y]) if colour not in ground}


def sideways_shift(before, after, ground, reach=400):
    """How far the world's picture slid to the left between two screenshots:
    the shift that lays most of the marks of `after` on marks of `before`,
    the share it lays so of those it could (the marks that slid in from the
    right had no place in `before`), and the share no shift lays so (the
    player, the train and the enemies move on their own; the track slides with
    the camera)."""
    old, new = marks(before, ground), marks(after, ground)
    laid = [sum(1 for x, y in new if (x + shift, y) in old) for shift in range(reach + 1)]
    shift = max(range(reach + 1), key=lambda s: laid[s])
    could = sum(1 for x, _ in new if x + shift < before.width)
    return shift, laid[shift] / max(1, could), laid[0] / max(1, len(new))


def ground_shades(colours):
    """The ground's colours with the one-step errors of a 16-bit green read back."""
    return {(r, g + d, b) for r, g, b in colours for d in (-1, 0, 1)}


def standing(game):
    """A frame once the player has stopped: the crosshair's square, which moves
    with him, stands at the same place in two frames a fifth of a second apart."""
    places = []

    def settled(shot):
        places.append(harness.square_centre(shot))
        return places[-1] is not None and len(places) > 1 and places[-2] == places[-1]
    return game.wait_shot(settled, interval=0.2)


class WorldTest(unittest.TestCase):

    def test_first_frames_show_the_pictures_in_their_colours_and_the_clock_runs_at_80(self):
        with Session() as game:
            first = game.wait_started()
            rate = harness.clock_rate(game, years=12)
            later = game.screenshot()
            self.assertEqual(game.quit_with_escape(), 0)

        # The tiled ground covers most of the play field: its commonest colour
        # there is the picture's own, so the pictures were made for the
        # screen's colour layout (made before the graphics mode, red would
        # show as blue).
        colours = ground_colours()
        self.assertTrue(any(harness.close(commonest(first, PLAY_FIELD), c) for c in colours[:3]),
                        "the play field's commonest colour is none of the ground's")
        self.assertTrue(harness.year_shown(first), "a red year on the panel")
        # The crosshair starts 20 right of and 50 above the player, the beam ready.
        self.assertEqual(harness.square_centre(first), AIM_START)
        # The clock runs 80 ticks a second until the first pause (the pause's
        # rules: FlowTest.ResumeGameRestartsTheClockAt...).
        self.assertGreater(rate, 70, "ticks a second from the start")
        self.assertLess(rate, 90, "ticks a second from the start")
        # Seconds of play move the train and the enemies, not the camera.
        self.assertGreater(changed_share(later, first, PLAY_FIELD), 0,
                           "the world stood still for seconds")
        self.assertEqual(sideways_shift(first, later, ground_shades(colours))[0], 0,
                         "the camera moved with no key held")

    def test_arrows_move_the_player_and_near_the_edge_the_camera(self):
        with Session() as game:
            start = game.wait_started()
            # Held until the crosshair's square, which moves with the player,
            # has gone 20 pixels down; not much longer, or the player would
            # reach the camera's bottom margin.
            game.key_until("Down", lambda shot: (harness.square_centre(shot) or (0, 0))[1]
                           > AIM_START[1] + 20)
            after_down = standing(game)
            # Two pixels a tick: the player reaches the camera's right margin
            # after 228 ticks, and the camera follows him for the rest, some 4.5
            # seconds of holding in all.
            game.keydown("Right")
            try:
                time.sleep(4.5)
            finally:
                game.keyup("Right")
            after_right = standing(game)
            self.assertEqual(game.quit_with_escape(), 0)

        down = harness.square_centre(after_down)
        self.assertIsNotNone(down)
        self.assertEqual(down[0], AIM_START[0])
        self.assertGreater(down[1], AIM_START[1] + 20)
        self.assertEqual((down[1] - AIM_START[1]) % 2, 0, "steps of two pixels")
        # Right, long enough: the camera scrolled, the whole field moved, and
        # the player stands at the camera's right margin, within the screen.
        right = harness.square_centre(after_right)
        self.assertIsNotNone(right, "the crosshair left the screen")
        self.assertEqual(right[1], down[1])
        self.assertGreater(right[0], 600)
        self.assertLess(right[0], harness.SCREEN_W - 100)
        ground = ground_shades(ground_colours())
        shift, share, unshifted = sideways_shift(after_down, after_right, ground)
        self.assertGreater(shift, 150, "the camera did not scroll far")
        self.assertGreater(share, max(SLID_SHARE, 2 * unshifted),
                           "the track did not slide as a whole (by %d px)" % shift)
        self.assertEqual(sideways_shift(start, after_down, ground)[0], 0,
                         "the camera moved for a few steps down")


if __name__ == "__main__":
    harness.main()
