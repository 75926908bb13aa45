"""Aiming and the weapons through the real mouse: the crosshair following the
mouse and the player turning to it, the Eradicator Beam's line on the side it
is aimed at, the standard gun while the beam reloads, the ASCII
Garbagethrower, and backspace's difficulty steps.

How they are drawn and timed is the unit tests' business: the aim held within
its circle (InputTest.AimIsHeldWithin...), the player's turn
(PlayerTurn.RoofFacesTheAimPoint), the beam's line
(EffectsTest.BeamRunsEightHundredPixelsAcrossThroughTheAimPoint), its reload
(BeamTest.WalksOnTwentyOneTicksAndReloadsInOneHundredSixty), the gun standing
in (LeftButtonTest.ReloadDecidesBetweenBeamAndGun), the thrower's marks and
characters (EffectsTest.CrosshairShowsTheWeaponAndTheBeamsReadiness,
EffectsTest.ThrownCharactersAreWhiteOnBlackAtTheirPosition).  Here the
crosshair is found by its orange square, and the rest by colours appearing
where they should and the game's debug lines."""

import time
import unittest

import harness
from harness import (Session, on_screen, close, square_centre, ready_square,
                     PLAYFIELD_BOTTOM, SCREEN_W, PLAYER_SCREEN, CROSSHAIR_START)

PLAYER = PLAYER_SCREEN            # the player's screen spot while the camera rests
AIM_START = (PLAYER[0] + CROSSHAIR_START[0], PLAYER[1] + CROSSHAIR_START[1])
WHITE = on_screen(255, 255, 255)
PLAYER_REACH = 36                 # his turned 48 x 48 picture stays within this


def corner_strokes(shot, aim):
    """True when the thrower's eight yellow pixels sit outside the square's corners."""
    cx, cy = aim
    spots = [(cx + sx * d, cy + sy * d) for sx in (-1, 1) for sy in (-1, 1) for d in (5, 6)]
    return all(close(shot.pixel(x, y), harness.YELLOW, 2) for x, y in spots)


def beam_ink(shot, x0, x1):
    """Rows of the play field holding the beam's dark red between columns x0
    and x1 (its 16-bit red reads back exactly, green and blue are 0)."""
    rows = shot.rows
    return sum(1 for y in range(PLAYFIELD_BOTTOM + 1) if harness.BEAM_RED in rows[y][x0:x1 + 1])


def strip(x):
    """A few columns of the play field: a beam aimed to their side, at any
    slope but straight up or down, crosses them."""
    return (x, 0, x + 3, PLAYFIELD_BOTTOM)


RIGHT_STRIP, LEFT_STRIP = strip(SCREEN_W - 160), strip(40)


def beam_in(shot):
    return any(harness.BEAM_RED in row for row in shot.rows)


def fire_beam(game, towards, away):
    """Holds the left button until the strip on the side aimed at shows the
    beam, and says whether it did and whether the other side's strip showed it
    right after.  The beam lasts 21 ticks, a quarter of a second, and a starved
    game may see the press late; holding on fires nothing more.  A strip is a
    capture of milliseconds even on a busy machine."""
    shot = game.button_until(1, beam_in, box=towards)
    return beam_in(shot), beam_in(game.screenshot(away))


def aimed(game, aim):
    """The first frame with the crosshair at `aim` (the game reads the mouse
    on odd ticks, whenever a starved game gets to it)."""
    return game.wait_shot(lambda shot: square_centre(shot) == aim)


def thrown_glyph_pixels(shot, player):
    """White pixels beside a pure black one -- a thrown character is a white
    glyph on a black cell -- farther than the player's picture reaches."""
    rows = shot.rows
    # Only rows beside a row holding pure black can count.
    inked = {y + dy for y in range(PLAYFIELD_BOTTOM + 1) if harness.BLACK in rows[y]
             for dy in (-1, 0, 1)}
    return sum(1 for y in sorted(inked) if 1 <= y < PLAYFIELD_BOTTOM for x in range(1, SCREEN_W - 1)
               if (x - player[0]) ** 2 + (y - player[1]) ** 2 > PLAYER_REACH ** 2
               and close(rows[y][x], WHITE, 2)
               and any(rows[y + dy][x + dx] == harness.BLACK
                       for dx, dy in ((-1, 0), (1, 0), (0, -1), (0, 1))))


def player_area(shot):
    """The pixels about the player's screen spot, his picture and what lies under it."""
    return harness.Image(2 * PLAYER_REACH + 1, 2 * PLAYER_REACH + 1, [
        [shot.pixel(x, y) for x in range(PLAYER[0] - PLAYER_REACH, PLAYER[0] + PLAYER_REACH + 1)]
        for y in range(PLAYER[1] - PLAYER_REACH, PLAYER[1] + PLAYER_REACH + 1)])


def white_in(area):
    return area.count(WHITE, tol=2)


def lines_of(text, line):
    return text.splitlines().count(line)


class CombatTest(unittest.TestCase):

    def test_mouse_motion_moves_the_crosshair_and_turns_the_player(self):
        first_aim = (PLAYER[0] + 50, PLAYER[1] - 10)
        second_aim = (PLAYER[0] + 47, PLAYER[1] + 218)
        with Session() as game:
            start = game.wait_started()
            # The aim vector (crosshair less (20, 20)) starts at (0, -70).
            game.move_mouse(30, 40)
            first = aimed(game, first_aim)
            game.move_mouse(0, 250)
            second = aimed(game, second_aim)
            self.assertEqual(game.quit_with_escape(), 0)

        self.assertEqual(square_centre(start), AIM_START)
        # (30, -30): crosshair (50, -10).
        self.assertEqual(square_centre(first), first_aim)
        # (30, 220) is 222.04 long: cut to 200 it is (27, 198), truncated.
        self.assertEqual(square_centre(second), second_aim)
        # The player turns to the crosshair: his picture changes at each aim and
        # stays as large (how it turns: PlayerTurn.RoofFacesTheAimPoint).
        areas = [player_area(shot) for shot in (start, first, second)]
        art = white_in(areas[0])
        self.assertGreater(art, 60, "the player's white art")
        for before, after in zip(areas, areas[1:]):
            self.assertGreater(after.differing(before), 20, "the player did not turn")
            self.assertGreater(white_in(after), 0.75 * art)
            self.assertLess(white_in(after), 1.25 * art)

    def test_left_click_fires_the_beam_and_the_gun_stands_in_while_it_reloads(self):
        aim = (PLAYER[0] + 50, PLAYER[1] - 10)
        left_aim = (PLAYER[0] - 80, PLAYER[1] + 60)
        with Session(["-l", "3"]) as game:
            game.wait_started()
            game.move_mouse(30, 40)          # crosshair (50, -10), to the right
            before = aimed(game, aim)
            beam = fire_beam(game, RIGHT_STRIP, LEFT_STRIP)
            # The beam reloads for 160 ticks, two seconds at 80 a second: a
            # click made at once, well within them, is the standard gun.  Then
            # the reload shows: the beam over and the crosshair without its
            # orange square.
            game.click(1, hold=harness.FIRM_HOLD)
            reloading = game.wait_shot(lambda shot: beam_ink(shot, 0, SCREEN_W - 1) == 0
                                       and square_centre(shot) is None)
            ready = game.wait_shot(lambda shot: ready_square(shot, aim))
            # Aimed to the lower left, the next beam runs towards -x.
            game.move_mouse(-130, 70)        # crosshair (-80, 60)
            aimed(game, left_aim)
            leftwards = fire_beam(game, LEFT_STRIP, RIGHT_STRIP)
            self.assertEqual(game.quit_with_escape(), 0)
            stdout, log = game.stdout(), game.log()

        self.assertTrue(ready_square(before, aim))
        # The beam runs from the player to the side it is aimed at, and only there.
        self.assertEqual(beam, (True, False), "(the beam to the right, to the left)")
        self.assertEqual(beam_ink(reloading, 0, SCREEN_W - 1), 0)
        self.assertIsNone(square_centre(reloading))
        # Ready again; only the first and the last click fired the beam.
        self.assertTrue(ready_square(ready, aim))
        self.assertEqual(leftwards, (True, False), "(the beam to the left, to the right)")
        self.assertEqual(lines_of(stdout, "[DD]  Beam fired !"), 2)
        self.assertNotIn("Beam fired", log)

    def test_right_click_takes_the_thrower_which_empties_while_held(self):
        def thrower(shot):
            aim = square_centre(shot)
            return aim is not None and corner_strokes(shot, aim)

        def throwing(shot):
            aim = square_centre(shot)
            return aim is not None and thrown_glyph_pixels(shot, player_of(aim)) > 20

        def beam_again(shot):
            aim = square_centre(shot)
            return aim is not None and not corner_strokes(shot, aim)

        def player_of(aim):
            return (aim[0] - CROSSHAIR_START[0], aim[1] - CROSSHAIR_START[1])

        with Session(["-l", "3"]) as game:
            game.wait_started()
            # One character refills every 15 ticks: full (50) after 750 ticks,
            # in year 19.  Each turn of the year seen is one year at least.
            watch = harness.YearWatch(game)
            deadline = time.monotonic() + 60.0
            for _ in range(21):
                watch.next_turn(deadline)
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
        aim = square_centre(taken)
        self.assertIsNotNone(aim)
        self.assertTrue(corner_strokes(taken, aim))
        # White glyphs on black cells fly off towards the aim point.
        aim = square_centre(thrown)
        self.assertGreater(thrown_glyph_pixels(thrown, player_of(aim)), 20)
        # Empty, the thrower hands back to the beam, which the still-held
        # button does not fire.
        aim = square_centre(emptied)
        self.assertIsNotNone(aim)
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
