"""The aim under openbox follows every motion of a fast mouse: flicks across
the aiming circle, made of relative steps a millisecond apart as a 1000 Hz
mouse sends them, carry the crosshair their whole length, on both axes and
both ways, with the frame shown as drawn and twice its size; and so do flicks
made of moves to points, as a tablet makes them.

Each flick starts from a known point: a long push the other way first holds
the aim on the circle's edge, straight along the axis. Where the flick left the
crosshair is read from the game's own debug line at the pause that follows."""

import os
import re
import time
import unittest

import harness
from harness import SCREEN_W, SCREEN_H
from test_desktop import Desktop, shows_box, PAUSE_BOX

AIM_CENTRE = 20        # the aiming circle's centre, right of and below the player
AIM_RADIUS = 200
FLICK = 380            # game px: from the circle's edge to 20 px short of the other
PUSH = 20 * AIM_RADIUS
# Window px a millisecond: a common mouse moved slowly, briskly, and a gamer's flick.
SPEEDS = tuple(int(v) for v in os.environ.get("GVX_E2E_FLICK_SPEEDS", "10,30,60").split(","))
DIRECTIONS = ((0, 1), (0, -1), (1, 0), (-1, 0))
AIM_LINE = re.compile(r"^\[DD\]  The aim stands at \((-?\d+), (-?\d+)\)$", re.M)


class Hand:
    """Relative motion through XTEST on a connection of the test's own, one
    step at a time, each sent at once."""

    def __init__(self, display):
        self.connection = harness.x_connection(display)

    def steps(self, dx, dy, count, pause):
        for _ in range(count):
            self.connection.move_pointer(dx, dy)
            time.sleep(pause)
        self.connection.sync()

    def flick(self, direction, length, speed):
        """`length` window px along `direction`, `speed` px a step, a
        millisecond between steps; the last step makes up the rest."""
        whole, rest = divmod(length, speed)
        dx, dy = direction
        self.steps(dx * speed, dy * speed, whole, 0.001)
        if rest:
            self.steps(dx * rest, dy * rest, 1, 0.001)

    def flick_to_points(self, direction, length, speed):
        """The same flick as moves to points, as a tablet or a virtual
        machine's pointer makes them: from where the pointer stands, `speed`
        px further each millisecond."""
        x, y = self.connection.pointer_position()
        dx, dy = direction
        for done in list(range(speed, length, speed)) + [length]:
            self.connection.move_pointer_to(x + dx * done, y + dy * done)
            time.sleep(0.001)
        self.connection.sync()

    def close(self):
        self.connection.close()


class GamePixels:
    """A shot of the window read in game pixels, at the frame's scale."""

    def __init__(self, shot, scale):
        self.shot, self.scale = shot, scale

    def pixel(self, x, y):
        return self.shot.pixel(self.scale * x, self.scale * y)


class WindowYear:
    """The panel's year in the game's window, for harness.YearWatch."""

    def __init__(self, game, scale):
        self.game, self.scale = game, scale

    def screenshot(self, box):
        x, y = self.game.geometry(self.game.window)[:2]
        s = self.scale
        return self.game.session.screenshot((x + s * box[0], y + s * box[1],
                                             x + s * box[2] + s - 1, y + s * box[3] + s - 1))


class FlickTest(unittest.TestCase):

    def play(self, scale, screen):
        game = Desktop(self, ["--windowed", "--scale", str(scale), "-l", "3"], screen=screen)
        window = game.wait_window()
        self.assertEqual(game.geometry(window)[2:4], (scale * SCREEN_W, scale * SCREEN_H))
        game.focus_game()
        hand = Hand(game.session.xvfb.display)
        self.addCleanup(hand.close)
        self.year = harness.YearWatch(WindowYear(game, scale))
        self.ticks_pass()
        return game, hand

    def ticks_pass(self):
        """Two turns of the year: forty ticks and more, so that the game has
        taken every motion made before."""
        deadline = time.monotonic() + 30.0
        for _ in range(2):
            self.year.next_turn(deadline)

    def pause_and_go_on(self, game, scale):
        size = (scale * SCREEN_W, scale * SCREEN_H)
        paused = lambda: shows_box(GamePixels(game.shot(size), scale), PAUSE_BOX)
        for key_effect in (paused, lambda: not paused()):
            for attempt in range(3):
                game.focus_game()
                game.session.key("p", hold=harness.FIRM_HOLD)
                try:
                    harness.wait_until(key_effect, 10.0, "the effect of P", interval=0.1)
                    break
                except harness.Timeout:
                    if attempt == 2:
                        raise
        self.year.shown = None  # the pause's frames stood in between

    def flick_series(self, scale, screen, speeds=SPEEDS, to_points=False):
        game, hand = self.play(scale, screen)
        expected = []
        for speed in speeds:
            for direction in DIRECTIONS:
                # Ten times across the circle the other way, over half a second:
                # however much of the push the window's edge cut off, the aim
                # ends on the circle, and what it had across the axis has gone.
                step = 20 * scale
                hand.steps(-direction[0] * step, -direction[1] * step, PUSH // 20, 0.002)
                self.ticks_pass()
                (hand.flick_to_points if to_points else hand.flick)(direction, FLICK * scale, speed)
                self.ticks_pass()
                self.pause_and_go_on(game, scale)
                end = FLICK - AIM_RADIUS
                expected.append((speed, direction,
                                 (AIM_CENTRE + end * direction[0], AIM_CENTRE + end * direction[1])))
        self.assertEqual(game.quit_with_escape(), 0)
        seen = [(int(x), int(y)) for x, y in AIM_LINE.findall(game.session.stdout())]
        self.assertEqual(len(seen), len(expected), game.session.stdout()[-2000:])
        for (speed, direction, want), got in zip(expected, seen):
            with self.subTest(speed=speed, direction=direction):
                self.assertLessEqual(max(abs(got[0] - want[0]), abs(got[1] - want[1])), 1,
                                     "a flick of %d px at %d px a millisecond along %s left the "
                                     "crosshair at %s, not %s" % (FLICK, speed, direction, got, want))

    def test_flicks_with_the_frame_as_drawn(self):
        self.flick_series(1, (1280, 1024))

    def test_flicks_with_the_frame_twice_its_size(self):
        self.flick_series(2, (2560, 1440))

    def test_moves_to_points_count_by_where_they_go(self):
        self.flick_series(1, (1280, 1024), speeds=(30,), to_points=True)


if __name__ == "__main__":
    harness.main()
