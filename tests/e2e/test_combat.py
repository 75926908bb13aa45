"""Aiming and the weapons as a player sees them: the crosshair following the
mouse within its circle and the player turning to it, the Eradicator Beam's
line, the standard gun while the beam reloads, the ASCII Garbagethrower, and
backspace's difficulty steps."""

import math
import time
import unittest

import harness
from harness import (Session, on_screen, close, aim_point, ready_square,
                     PLAYFIELD_BOTTOM, SCREEN_W)

PLAYER = (200, 200)            # the player's screen spot while the camera rests
WHITE = on_screen(255, 255, 255)


def corner_strokes(shot, aim):
    """True when the thrower's eight yellow pixels sit outside the corners."""
    cx, cy = aim
    spots = [(cx + sx * d, cy + sy * d) for sx in (-1, 1) for sy in (-1, 1) for d in (5, 6)]
    return all(close(shot.pixel(x, y), harness.YELLOW, 2) for x, y in spots)


def beam_rows_hit(shot, origin, slope, columns):
    """How many of the given columns show the beam's dark red within a pixel
    of the line from origin with the given slope."""
    hits = 0
    for x in columns:
        y = origin[1] + (x - origin[0]) * slope
        if any(0 <= int(round(y)) + dy <= PLAYFIELD_BOTTOM and
               close(shot.pixel(x, int(round(y)) + dy), harness.BEAM_RED, 2) for dy in (-1, 0, 1)):
            hits += 1
    return hits


def beam_shown(shot, slope, columns):
    """True when nearly all the given columns show the beam from the player
    with the given slope: a glance at a few pixels."""
    return beam_rows_hit(shot, PLAYER, slope, columns) >= 0.8 * len(columns)


def fire_beam(game, slope, columns):
    """Holds the left button until a frame shows the beam, and returns that
    frame: the beam lasts 21 ticks, a quarter of a second, and a starved game
    may see the press late; holding on fires nothing more."""
    return game.button_until(1, lambda shot: beam_shown(shot, slope, columns))


def aimed(game, aim):
    """The first frame with the crosshair at `aim` (the game reads the mouse
    on odd ticks, whenever a starved game gets to it)."""
    return game.wait_shot(lambda shot: aim_point(shot) == aim)


def thrown_glyph_pixels(shot, player):
    """White pixels beside a pure black one -- a thrown character is a white
    glyph on a black cell -- farther than the player's picture reaches."""
    rows = shot.rows
    # Only rows beside a row holding pure black can count.
    inked = {y + dy for y in range(PLAYFIELD_BOTTOM + 1) if harness.BLACK in rows[y]
             for dy in (-1, 0, 1)}
    return sum(1 for y in sorted(inked) if 1 <= y < PLAYFIELD_BOTTOM for x in range(1, SCREEN_W - 1)
               if (x - player[0]) ** 2 + (y - player[1]) ** 2 > 36 ** 2
               and close(rows[y][x], WHITE, 2)
               and any(rows[y + dy][x + dx] == harness.BLACK
                       for dx, dy in ((-1, 0), (1, 0), (0, -1), (0, 1))))


def player_art(shot):
    """The white pixels of the player's picture about his screen spot."""
    return {(x, y) for y in range(PLAYER[1] - 36, PLAYER[1] + 37)
            for x in range(PLAYER[0] - 36, PLAYER[0] + 37) if close(shot.pixel(x, y), WHITE, 2)}


def facing(crosshair):
    """Clockwise angle, in radians, from straight up to the crosshair."""
    return math.atan2(crosshair[0], -crosshair[1])


def turned(pixels, angle):
    """Pixels turned clockwise about the player's screen spot."""
    c, s = math.cos(angle), math.sin(angle)
    out = set()
    for x, y in pixels:
        u, v = x + 0.5 - PLAYER[0], y + 0.5 - PLAYER[1]
        out.add((math.floor(PLAYER[0] + u * c - v * s), math.floor(PLAYER[1] + u * s + v * c)))
    return out


def overlap(pixels, other):
    """Share of `pixels` within a pixel of some pixel of `other`."""
    near = {(x + dx, y + dy) for x, y in other for dx in (-1, 0, 1) for dy in (-1, 0, 1)}
    return sum(1 for p in pixels if p in near) / len(pixels)


def lines_of(text, line):
    return text.splitlines().count(line)


class CombatTest(unittest.TestCase):

    def test_mouse_motion_moves_the_crosshair_and_turns_the_player(self):
        with Session() as game:
            start = game.wait_started()
            # The aim vector (crosshair less (20, 20)) starts at (0, -70).
            game.move_mouse(30, 40)
            first = aimed(game, (PLAYER[0] + 50, PLAYER[1] - 10))
            game.move_mouse(0, 250)
            second = aimed(game, (PLAYER[0] + 47, PLAYER[1] + 218))
            self.assertEqual(game.quit_with_escape(), 0)

        # (30, -30): crosshair (50, -10).
        self.assertEqual(aim_point(first), (PLAYER[0] + 50, PLAYER[1] - 10))
        # (30, 220) is 222.04 long: cut to 200 it is (27, 198), truncated.
        self.assertEqual(aim_point(second), (PLAYER[0] + 47, PLAYER[1] + 218))
        # The player's art turns clockwise from "up" to the crosshair: each
        # picture is the one at the start turned by the difference of angles.
        art = player_art(start)
        self.assertGreater(len(art), 60)
        for shot, crosshair in ((first, (50, -10)), (second, (47, 218))):
            turn = facing(crosshair) - facing((20, -50))
            self.assertGreater(overlap(turned(art, turn), player_art(shot)), 0.9, crosshair)
            self.assertGreater(overlap(player_art(shot), turned(art, turn)), 0.9, crosshair)

    def test_left_click_fires_the_beam_and_the_gun_stands_in_while_it_reloads(self):
        aim = (PLAYER[0] + 50, PLAYER[1] - 10)
        left_aim = (PLAYER[0] - 80, PLAYER[1] + 60)
        with Session(["-l", "3"]) as game:
            game.wait_started()
            game.move_mouse(30, 40)          # crosshair (50, -10): slope -0.2
            before = aimed(game, aim)
            beam = fire_beam(game, -0.2, range(600, 800, 10))
            # The beam reloads for 160 ticks, two seconds at 80 a second; a
            # click in between is the standard gun.  The shot after the click
            # still shows the reload, so the click fell within it.
            reloading = game.wait_shot(lambda shot: not beam_shown(shot, -0.2, range(600, 800, 10)))
            game.click(1, hold=harness.FIRM_HOLD)
            after_gun = game.screenshot()
            ready = game.wait_shot(lambda shot: ready_square(shot, aim))
            # Aimed to the lower left, the next beam runs towards -x.
            game.move_mouse(-130, 70)        # crosshair (-80, 60): slope -0.75
            aimed(game, left_aim)
            leftwards = fire_beam(game, -0.75, range(0, 100, 10))
            self.assertEqual(game.quit_with_escape(), 0)
            stdout, log = game.stdout(), game.log()

        self.assertTrue(ready_square(before, aim))
        # From the player through the aim point to the screen's right edge,
        # leaving out what the crosshair and the player cover.
        columns = [x for x in range(240, SCREEN_W) if abs(x - aim[0]) > 6]
        self.assertGreater(beam_rows_hit(beam, PLAYER, -0.2, columns), 0.95 * len(columns))
        self.assertLess(beam.count(harness.BEAM_RED, (0, 0, SCREEN_W - 1, PLAYFIELD_BOTTOM)),
                        2 * len(columns) + 100)
        # Reloading: the beam is over and the crosshair has no orange square.
        self.assertEqual(aim_point(reloading), aim)
        self.assertFalse(ready_square(reloading, aim))
        self.assertEqual(reloading.count(harness.BEAM_RED, (0, 0, SCREEN_W - 1, PLAYFIELD_BOTTOM)),
                         0)
        self.assertFalse(ready_square(after_gun, aim))
        # Ready again, 160 ticks (4 years) after the beam, give or take a year
        # of the panel's and a little of the screenshots'; and only the first
        # and the last click fired the beam.
        self.assertTrue(ready_square(ready, aim))
        self.assertIn(harness.read_year(ready) - harness.read_year(beam), (3, 4, 5, 6))
        columns = [x for x in range(0, 160) if abs(x - left_aim[0]) > 6]
        self.assertGreater(beam_rows_hit(leftwards, PLAYER, -0.75, columns), 0.95 * len(columns))
        self.assertEqual(leftwards.count(harness.BEAM_RED, (240, 0, SCREEN_W - 1, PLAYFIELD_BOTTOM)),
                         0)
        self.assertEqual(lines_of(stdout, "[DD]  Beam fired !"), 2)
        self.assertNotIn("Beam fired", log)

    def test_right_click_takes_the_thrower_which_empties_while_held(self):
        def thrower(shot):
            aim = aim_point(shot)
            return aim is not None and ready_square(shot, aim) and corner_strokes(shot, aim)

        def throwing(shot):
            aim = aim_point(shot)
            return aim is not None and thrown_glyph_pixels(shot, (aim[0] - 20, aim[1] + 50)) > 20

        def beam_again(shot):
            aim = aim_point(shot)
            return aim is not None and ready_square(shot, aim) and not corner_strokes(shot, aim)

        with Session(["-l", "3"]) as game:
            game.wait_started()
            # One character refills every 15 ticks: full (50) after 750 ticks,
            # in year 19.
            game.wait_shot(lambda shot: (harness.read_year(shot) or 0) >= 21, timeout=40,
                           box=harness.YEAR_BOX)
            taken = game.button_until(3, thrower)
            game.mousedown(1)
            try:
                thrown = game.wait_shot(throwing)
                # 50 characters, one every 3 ticks, are gone after 150 ticks;
                # the button stays down a second longer.
                emptied = game.wait_shot(beam_again)
                time.sleep(1.0)
            finally:
                game.mouseup(1)
            self.assertEqual(game.quit_with_escape(), 0)
            stdout = game.stdout()

        # By now the camera may follow the train: find the crosshair in each shot.
        aim = aim_point(taken)
        self.assertTrue(ready_square(taken, aim))
        self.assertTrue(corner_strokes(taken, aim))
        # White glyphs on black cells fly off towards the aim point.
        aim = aim_point(thrown)
        self.assertGreater(thrown_glyph_pixels(thrown, (aim[0] - 20, aim[1] + 50)), 20)
        # Empty, the thrower hands back to the beam, which the still-held
        # button does not fire.
        aim = aim_point(emptied)
        self.assertTrue(ready_square(emptied, aim))
        self.assertFalse(corner_strokes(emptied, aim))
        self.assertEqual(lines_of(stdout, "[DD]  Adding garbage !"), 50)
        self.assertEqual(lines_of(stdout, "[DD]  Beam fired !"), 0)

    def test_backspace_steps_the_difficulty_once_per_press(self):
        # The name after "Difficulty:" at (108, 580), in the level's colour.
        names = {"easy": on_screen(255, 192, 255), "medium": on_screen(255, 127, 255),
                 "hard": on_screen(255, 63, 127), "insane": on_screen(255, 0, 0)}
        box = (108, 580, 108 + 8 * 6 - 1, 587)

        def shown(shot):
            return [name for name, colour in names.items() if shot.count(colour, box, tol=2) > 10]

        with Session() as game:
            self.assertEqual(shown(game.wait_started()), ["medium"])
            # However long it is held, a press steps once.
            for hold, expected in ((0.1, "hard"), (0.6, "insane"), (0.1, "easy"),
                                   (0.3, "medium")):
                stepped = game.key_until("BackSpace", lambda shot: shown(shot) == [expected],
                                         at_least=hold)
                self.assertEqual(shown(stepped), [expected], "during a %.1f s press" % hold)
                time.sleep(0.1)
                self.assertEqual(shown(game.screenshot()), [expected], "after a %.1f s press" % hold)
            self.assertEqual(game.quit_with_escape(), 0)


if __name__ == "__main__":
    harness.main()
