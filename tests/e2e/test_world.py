"""What the world looks like on the screen: the tiled ground, the stretch of
track around the train, the crawling train and the player, and the arrow keys
moving the player and, once he nears the edge, the camera.

The track is random; a run with -l 3 writes every part it lays, so each test
rebuilds the track from those lines and predicts the pixels from the game's
own pictures and the placing rules."""

import unittest

import harness
from harness import Session, SCREEN_START, on_screen, close, aim_point, ready_square

WHITE = on_screen(255, 255, 255)
PLAYER_SCREEN = (harness.PLAYER_START[0] - SCREEN_START[0],
                 harness.PLAYER_START[1] - SCREEN_START[1])        # (200, 200)
PLAYER_REACH = 36      # the turned 48 x 48 picture stays within this of its middle
TRAIN_REACH = 76       # half the turned 136 x 36 train, and a little more
# Turns of the year looked at before the tenth, for a train enemies leave in
# view: the train's crawl at each still tells 8 ticks a pixel from 7 or 9.
SPARE_TURNS = 4
# Parts from 6 on may carry a bomb.


def drawn_parts(year):
    """Parts k are drawn while current_year - 110 <= 10 k < current_year + 120:
    in years 1 to 10 (the first 400 ticks) that is parts 0 to 12."""
    return [k for k in range(202) if year - 110 <= 10 * k < year + 120]


def train_zone(kinds, parts, offset=SCREEN_START):
    """Circles covering every place the train can be while on the given parts,
    on the screen of a camera at `offset`."""
    corners = harness.part_corners(kinds)
    zone = []
    for k in parts:
        for ticks in range(0, harness.TICKS_PER_PART, 40):
            (x, y), _ = harness.train_position(kinds[k], corners[k], ticks)
            zone.append((x - offset[0], y - offset[1], TRAIN_REACH))
    return zone


def crosshair_row(column):
    """Row of the crosshair's middle in a capture of the three columns about
    it, or None: a quick look while a key is held."""
    for y in range(1, column.height - 1):
        if all(close(column.pixel(x, y_), harness.RED, 2)
               for x, y_ in ((0, y), (2, y), (1, y - 1), (1, y + 1))):
            return y
    return None


def standing(game):
    """A frame once the player has stopped: the crosshair, which moves with
    him, shows at the same place in two frames a fifth of a second apart."""
    shots = []

    def settled(shot):
        aim = aim_point(shot)
        shots.append(aim)
        return aim is not None and len(shots) > 1 and shots[-2] == aim
    return game.wait_shot(settled, interval=0.2)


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


def spare_turn(game, year):
    """The turn into `year`, or None when the year went past it between two
    looks of a watcher starved of the processor."""
    try:
        return harness.wait_year_turn(game, into=year, timeout=30)
    except harness.Timeout:
        raise
    except AssertionError:
        return None


class WorldTest(unittest.TestCase):

    @staticmethod
    def train_shown(turn, kinds):
        """Whether the enemies in a YearTurn's screenshot leave at least half
        of the train in view, wherever its ticks may have taken it."""
        ticks = harness.turn_ticks(turn)
        return harness.train_in_view(kinds, SCREEN_START, harness.train_part(ticks),
                                     harness.train_crawls(ticks),
                                     harness.enemy_cover(turn.shot))

    def observe(self, script):
        """Plays with -l 3, lets script(game) take its (time, shot) pairs, and
        returns (track kinds, shots)."""
        with Session(["-l", "3"]) as game:
            shots = script(game)
            self.assertEqual(game.quit_with_escape(), 0)
            kinds = harness.track_from_debug(game.stdout())
        self.assertEqual(len(kinds), 202)
        return kinds, shots

    def test_first_frames_show_ground_track_train_and_player(self):
        def script(game):
            game.wait_started()
            first = harness.wait_year_turn(game)
            # Ten years on or more, on a turn where the train has crawled 45
            # of its part's 50 pixels (tick 360 of 400), so that 8 ticks a
            # pixel shows apart from 7 or 9; and long enough to time the clock.
            later = (first.year + 10 + 9) // 10 * 10
            # Enemies walk to the train and may stand over it: the turns of
            # the years before, on the same part and as telling, are kept
            # too, for a train clear of them.
            spares = [spare_turn(game, year) for year in range(later - SPARE_TURNS, later)]
            turns = [turn for turn in spares if turn is not None]
            return [first] + turns + [harness.wait_year_turn(game, into=later, timeout=30)]
        kinds, [first, *turns] = self.observe(script)
        later = turns[-1]
        clear = next((turn for turn in reversed(turns) if self.train_shown(turn, kinds)), None)
        self.assertIsNotNone(clear, "enemies hid the train in years %d to %d"
                             % (turns[0].year, later.year))
        shot_a = first.shot
        ticks_a = harness.turn_ticks(first)

        player_zone = [(PLAYER_SCREEN[0], PLAYER_SCREEN[1], PLAYER_REACH),
                       (PLAYER_SCREEN[0] + 20, PLAYER_SCREEN[1] - 50, 8)]
        trains = train_zone(kinds, [harness.train_part(ticks_a)])
        away = player_zone + trains

        # The camera starts at (3800, 29800): the ground and the track around
        # the first years lie where the camera puts them.
        rails = harness.rail_pixels(kinds, drawn_parts(first.year))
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

        # The train sits on its part, turned to its direction, and crawls a
        # pixel every 8 ticks; the clock runs at 80 ticks a second until the
        # first pause, so 10 pixels a second.
        for turn in (first, clear):
            ticks = harness.turn_ticks(turn)
            match, crawled = harness.find_train(turn.shot, kinds, SCREEN_START,
                                                part=harness.train_part(ticks),
                                                hidden=harness.enemy_cover(turn.shot))
            self.assertGreater(match, 0.95, "the train in year %d" % turn.year)
            self.assertIn(crawled, harness.train_crawls(ticks), "year %d" % turn.year)
        rate = harness.ticks_per_second(first, later)
        self.assertGreater(rate, 70, "ticks a second from the start")
        self.assertLess(rate, 90, "ticks a second from the start")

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
            # Held until the crosshair, which moves with the player, has gone
            # 20 pixels down; not much longer, for 120 ticks of it would take
            # the player to the camera's bottom margin.
            aim = (PLAYER_SCREEN[0] + 20, PLAYER_SCREEN[1] - 50)
            column = (aim[0] - 1, 0, aim[0] + 1, harness.PLAYFIELD_BOTTOM)
            game.key_until("Down", lambda shot: (crosshair_row(shot) or 0) > aim[1] + 20,
                           box=column)
            after_down = standing(game)
            # Two pixels a tick: the player reaches the camera's right margin
            # (screen x 656) after 228 ticks, and the camera follows him after,
            # about 260 pixels in 360 ticks (nine years of the panel's):
            # past world x 4000, where the ground's pattern jumps.
            start = harness.wait_year_turn(game)
            game.keydown("Right")
            try:
                harness.wait_year_turn(game, into=start.year + 9)
            finally:
                game.keyup("Right")
            return [after_down, standing(game)]
        kinds, [shot_down, shot_right] = self.observe(script)
        trains = train_zone(kinds, [1, 2])
        ground = harness.Ground()
        rails = harness.rail_pixels(kinds, drawn_parts(harness.read_year(shot_down)))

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
        # now show (bombs never lie on them), leaving out where the train
        # stands in the year the panel shows...
        year = harness.read_year(shot_right)
        ticks = range((year - 1) * harness.TICKS_PER_YEAR, year * harness.TICKS_PER_YEAR)
        part = harness.train_part(ticks)
        corner = harness.part_corners(kinds)[part]
        train_places = [harness.train_position(kinds[part], corner, t % harness.TICKS_PER_PART)[0]
                        for t in ticks[::harness.TICKS_PER_PIXEL]]
        first_parts = {spot: colour
                       for spot, colour in harness.rail_pixels(kinds, range(6)).items()
                       if all((spot[0] - x) ** 2 + (spot[1] - y) ** 2 > TRAIN_REACH ** 2
                              for x, y in train_places)}
        # A shift that leaves a handful of rail pixels in view would fit them
        # by chance: only shifts that show plenty of the track count.
        fits = []
        for shift in range(0, 401):
            offset = (SCREEN_START[0] + shift, SCREEN_START[1])
            fit, looked = rails_shown(shot_right, first_parts, offset, away, enemies)
            if looked > 500:
                fits.append((fit, shift))
        self.assertTrue(fits, "no camera shift shows enough of the first parts")
        fit, shift = max(fits)
        self.assertGreater(fit, 0.9)
        self.assertGreater(shift, 200)
        # ... and the ground agrees: its tiles moved with the camera, jumping
        # by 32 pixels as the camera's left edge passed world x 4000.
        camera = (SCREEN_START[0] + shift, SCREEN_START[1])
        train = [(x - camera[0], y - camera[1], TRAIN_REACH) for x, y in train_places]
        points = harness.play_field_points(step=4, away_from=away + train, cells=enemies)
        rails = harness.rail_pixels(kinds, drawn_parts(year))
        self.assertGreater(harness.world_match(shot_right, camera, ground, rails, points), 0.9)

if __name__ == "__main__":
    harness.main()
