"""What the world looks like on the screen: the tiled ground, the stretch of
track around the train, the crawling train and the player, and the arrow keys
moving the player and, once he nears the edge, the camera.

The track is random; a run with -l 3 writes every part it lays, so each test
rebuilds the track from those lines and predicts the pixels from the game's
own pictures and the placing rules."""

import time
import unittest

import harness
from harness import Session, SCREEN_START, on_screen, close, aim_point, ready_square

WHITE = on_screen(255, 255, 255)
PLAYER_SCREEN = (harness.PLAYER_START[0] - SCREEN_START[0],
                 harness.PLAYER_START[1] - SCREEN_START[1])        # (200, 200)
PLAYER_REACH = 36      # the turned 48 x 48 picture stays within this of its middle
TRAIN_REACH = 76       # half the turned 136 x 36 train, and a little more
# Parts k are drawn while current_year - 110 <= 10 k < current_year + 120: in
# years 1 to 10 (the first 400 ticks) that is parts 0 to 12.  Parts from 6 on
# may carry a bomb.
EARLY_WINDOW = range(0, 13)


def train_zone(kinds, parts):
    """Circles covering every place the train can be while on the given parts."""
    corners = harness.part_corners(kinds)
    zone = []
    for k in parts:
        for ticks in range(0, harness.TICKS_PER_PART, 40):
            (x, y), _ = harness.train_position(kinds[k], corners[k], ticks)
            zone.append((x - SCREEN_START[0], y - SCREEN_START[1], TRAIN_REACH))
    return zone


def rails_shown(shot, rails, offset, away_from, cells):
    """(fraction of the visible pixels of `rails` (see harness.rail_pixels)
    that show them with the camera at `offset`, how many were looked at),
    leaving out the circles and cells given."""
    looked = hits = 0
    for (wx, wy), colour in rails.items():
        x, y = wx - offset[0], wy - offset[1]
        if not (0 <= x < harness.SCREEN_W and 0 <= y <= harness.PLAYFIELD_BOTTOM):
            continue
        if (x // 16, y // 16) in cells or \
                any((x - cx) ** 2 + (y - cy) ** 2 <= r * r for cx, cy, r in away_from):
            continue
        looked += 1
        hits += close(shot.pixel(x, y), colour)
    return (hits / looked if looked else 0.0), looked


class WorldTest(unittest.TestCase):

    def observe(self, script):
        """Plays with -l 3, lets script(game) take its (time, shot) pairs, and
        returns (track kinds, shots)."""
        with Session(["-l", "3"]) as game:
            shots = script(game)
            game.key("Escape")
            self.assertEqual(game.wait_exit(), 0)
            kinds = harness.track_from_debug(game.stdout())
        self.assertEqual(len(kinds), 202)
        return kinds, shots

    @staticmethod
    def timed_shot(game):
        return (time.monotonic(), game.screenshot())

    def test_first_frames_show_ground_track_train_and_player(self):
        def script(game):
            game.wait_started()
            first = self.timed_shot(game)
            # Long enough to tell 8 ticks a pixel from 7, short enough to stay
            # on the second part (400 ticks, 5 s from the start).
            time.sleep(3.5)
            return [first, self.timed_shot(game)]
        kinds, [(t_a, shot_a), (t_b, shot_b)] = self.observe(script)

        player_zone = [(PLAYER_SCREEN[0], PLAYER_SCREEN[1], PLAYER_REACH),
                       (PLAYER_SCREEN[0] + 20, PLAYER_SCREEN[1] - 50, 8)]
        trains = train_zone(kinds, [1])
        away = player_zone + trains

        # The camera starts at (3800, 29800): the ground and the track around
        # year 0 lie where the camera puts them.
        rails = harness.rail_pixels(kinds, EARLY_WINDOW)
        enemies = harness.enemy_cells(shot_a)
        points = harness.play_field_points(step=3, away_from=away, cells=enemies)
        self.assertGreater(harness.world_match(shot_a, SCREEN_START, harness.Ground(), rails,
                                               points), 0.95)
        # Bombs never lie on the first six parts, so those show whole.
        for k in range(6):
            shown, looked = rails_shown(shot_a, harness.rail_pixels(kinds, [k]), SCREEN_START,
                                        away, enemies)
            if looked > 300:
                self.assertGreater(shown, 0.9, "part %d (%s)" % (k, kinds[k]))

        # The train sits on the second part, turned to its direction, and
        # crawls a pixel every 8 ticks: 10 pixels a second at 80 ticks a second.
        match_a, crawled_a = harness.find_train(shot_a, kinds, SCREEN_START)
        match_b, crawled_b = harness.find_train(shot_b, kinds, SCREEN_START)
        self.assertGreater(match_a, 0.95)
        self.assertGreater(match_b, 0.95)
        expected = (t_b - t_a) * harness.TICKS_PER_SECOND / harness.TICKS_PER_PIXEL
        self.assertAlmostEqual(crawled_b - crawled_a, expected, delta=2.5)

        # The player, white ASCII art, about his position, and the crosshair
        # 20 right of and 50 above him, ready for the beam.
        aim = (PLAYER_SCREEN[0] + 20, PLAYER_SCREEN[1] - 50)
        self.assertEqual(aim_point(shot_a), aim)
        self.assertTrue(ready_square(shot_a, aim))
        # (An enemy's teeth are white too: its cells are left out.)
        white = [(x, y) for x, y in harness.play_field_points(step=1, cells=enemies)
                 if close(shot_a.pixel(x, y), WHITE, 2)]
        near = [(x, y) for x, y in white
                if abs(x - PLAYER_SCREEN[0]) <= 28 and abs(y - PLAYER_SCREEN[1]) <= 28]
        self.assertGreater(len(near), 30)
        self.assertEqual(near, white)

    def test_arrows_move_the_player_and_near_the_edge_the_camera(self):
        def script(game):
            game.wait_started()
            game.key("Down", hold=0.5)
            time.sleep(0.1)
            after_down = self.timed_shot(game)
            # Two pixels a tick: the player reaches the camera's right margin
            # (screen x 656) after 228 ticks, and the camera follows him after,
            # about 280 pixels in 368 ticks: past world x 4000, where the
            # ground's pattern jumps.
            game.key("Right", hold=4.6)
            time.sleep(0.1)
            return [after_down, self.timed_shot(game)]
        kinds, [(_, shot_down), (_, shot_right)] = self.observe(script)
        trains = train_zone(kinds, [1, 2])
        ground = harness.Ground()
        rails = harness.rail_pixels(kinds, range(0, 12))

        # Down: the player and his crosshair went down by 2 pixels a tick, the
        # camera stayed.
        aim = aim_point(shot_down)
        self.assertIsNotNone(aim)
        self.assertEqual(aim[0], PLAYER_SCREEN[0] + 20)
        moved = aim[1] - (PLAYER_SCREEN[1] - 50)
        self.assertGreater(moved, 20)
        self.assertEqual(moved % 2, 0)
        player = (aim[0] - 20, aim[1] + 50)
        away = trains + [(player[0], player[1], PLAYER_REACH), (aim[0], aim[1], 8)]
        points = harness.play_field_points(step=4, away_from=away,
                                           cells=harness.enemy_cells(shot_down))
        self.assertGreater(harness.world_match(shot_down, SCREEN_START, ground, rails, points),
                           0.95)

        # Right, long enough: the camera scrolls along with the player once he
        # reaches screen x 656; after the key is let go the tick's scroll
        # leaves him at 654.
        aim = aim_point(shot_right)
        self.assertIsNotNone(aim)
        self.assertEqual(aim, (654 + 20, player[1] - 50))
        player = (aim[0] - 20, aim[1] + 50)
        away = [(player[0], player[1], PLAYER_REACH), (aim[0], aim[1], 8)]
        enemies = harness.enemy_cells(shot_right)
        # How far the camera went, from where the first parts of the track
        # now show (the train stands on parts 1 and 2, so they are left out)...
        first_parts = harness.rail_pixels(kinds, [0, 3, 4, 5])
        fits = []
        for shift in range(0, 401):
            offset = (SCREEN_START[0] + shift, SCREEN_START[1])
            fits.append((rails_shown(shot_right, first_parts, offset, away, enemies), shift))
        (fit, looked), shift = max(fits)
        self.assertGreater(looked, 500)
        self.assertGreater(fit, 0.9)
        self.assertGreater(shift, 200)
        # ... and the ground agrees: its tiles moved with the camera, jumping
        # by 32 pixels as the camera's left edge passed world x 4000.
        points = harness.play_field_points(step=4, away_from=away, cells=enemies)
        camera = (SCREEN_START[0] + shift, SCREEN_START[1])
        self.assertGreater(harness.world_match(shot_right, camera, ground, rails, points), 0.9)

if __name__ == "__main__":
    harness.main()
