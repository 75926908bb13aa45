"""The game's picture on screens larger than it, under openbox: a window at
twice the size on a large desktop, made of 2 x 2 blocks; the pointer held in
the window during play whatever the speed of the mouse, and free and shown on
the pause screen; and a full screen that is a managed window, the picture as
large as fits in its middle between black bars, that pauses when another window
takes the focus and ends with 0 on the close request."""

import os
import re
import signal
import time
import unittest

import harness
from harness import Session, close, BLACK, GREY, ORANGE, SCREEN_W, SCREEN_H, WINDOW_TITLE
from test_desktop import Desktop, shows_box, PAUSE_BOX, FOCUS_LINE, END_LINE


def pointer_shown(display):
    """Whether the X server draws a pointer now."""
    connection = harness.x_connection(display)
    try:
        return connection.pointer_shown()
    finally:
        connection.close()


def pointer_at(game):
    m = re.search(r"x:(-?\d+) y:(-?\d+)", game.x("xdotool", "getmouselocation"))
    return int(m.group(1)), int(m.group(2))


def inside(point, geometry):
    x, y, w, h, _ = geometry
    return x <= point[0] < x + w and y <= point[1] < y + h


def in_blocks(shot, n):
    """Whether the picture is made of n x n blocks of one colour each; and the
    picture of one pixel a block."""
    small = harness.Image(shot.width // n, shot.height // n, [
        [shot.pixel(n * x, n * y) for x in range(shot.width // n)] for y in range(shot.height // n)])
    for y in range(shot.height):
        row = shot.rows[y]
        small_row = small.rows[y // n]
        if any(row[x] != small_row[x // n] for x in range(shot.width)):
            return False, small
    return True, small


def ground_drawn(shot, y):
    lit = sum(1 for x in range(0, shot.width, 8) if shot.pixel(x, y) != BLACK)
    return lit > shot.width // 16


def orange_mean_x(shot):
    """Mean column of the crosshair's orange square in the play field, or None."""
    xs = [x for y in range(0, harness.PLAYFIELD_BOTTOM, 2) for x in range(shot.width)
          if close(shot.rows[y][x], ORANGE, 2)]
    return sum(xs) / len(xs) if xs else None


class ScaleTest(unittest.TestCase):

    def test_a_large_desktop_gets_a_window_twice_the_size_in_two_by_two_blocks(self):
        game = Desktop(self, ["--windowed"], screen=(2560, 1440))
        window = game.wait_window()
        self.assertEqual(game.geometry(window)[2:4], (2 * SCREEN_W, 2 * SCREEN_H))

        def played(shot):
            return ground_drawn(shot, 600) and harness.year_shown(in_blocks(shot, 2)[1])
        deadline = time.monotonic() + 15.0
        while True:
            shot = game.shot((2 * SCREEN_W, 2 * SCREEN_H))
            if played(shot) or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        blocks, small = in_blocks(shot, 2)
        self.assertTrue(blocks, "the picture is not made of 2 x 2 blocks")
        self.assertTrue(harness.year_shown(small), "no year on the panel in game pixels")
        self.assertEqual(game.quit_with_escape(), 0)

    def test_scale_one_gives_the_frame_as_drawn_on_a_large_desktop(self):
        game = Desktop(self, ["--windowed", "--scale", "1"], screen=(2560, 1440))
        window = game.wait_window()
        self.assertEqual(game.geometry(window)[2:4], (SCREEN_W, SCREEN_H))
        game.wait_playing()
        self.assertEqual(game.quit_with_escape(), 0)


class PointerTest(unittest.TestCase):

    def test_no_flick_takes_the_pointer_out_in_play_and_it_is_free_on_the_pause(self):
        game = Desktop(self, ["--windowed"])
        window = game.wait_window()
        game.wait_playing()
        game.focus_game()
        geometry = game.geometry(window)
        # The game takes the pointer within a few looks at the input.
        harness.wait_until(lambda: not pointer_shown(game.session.xvfb.display), 5.0,
                           "the pointer hidden in play")
        for step in (150, 400):
            for dx, dy in ((step, 0), (-step, 0), (0, step), (0, -step)):
                for _ in range(8):
                    game.session.move_mouse(dx, dy)
                where = pointer_at(game)
                self.assertTrue(inside(where, geometry),
                                "%d x (%d, %d) left the pointer at %s, outside %s"
                                % (8, dx, dy, where, geometry[:4]))
        # The crosshair answers every motion. It is first put at a known point
        # inside its circle, where straight moves stay straight: a long push
        # up holds the aim at the circle's top, and 200 px down brings it to
        # the circle's middle. From there three moves of 40 px one way carry it
        # 120 px, less what the camera's scroll takes while it is watched.
        def settled():
            # Two px of play: a shot may catch a frame on its way to the window.
            def same_twice():
                first = orange_mean_x(game.shot())
                time.sleep(0.2)
                second = orange_mean_x(game.shot())
                return first if None not in (first, second) and abs(first - second) <= 2 else None
            return harness.wait_until(same_twice, 20.0, "the crosshair at rest")

        for sign in (-1, 1):
            game.session.move_mouse(0, -40, times=60)
            settled()
            game.session.move_mouse(0, 40, times=5)
            start = settled()
            for _ in range(3):
                game.session.move_mouse(sign * 40, 0)
                time.sleep(0.1)
            moved = sign * (settled() - start)
            self.assertGreaterEqual(moved, 100, "three moves of 40 px %s carried the crosshair %d px"
                                    % ("left" if sign < 0 else "right", moved))
            self.assertLessEqual(moved, 140, "three moves of 40 px %s carried the crosshair %d px"
                                 % ("left" if sign < 0 else "right", moved))
        self.assertTrue(inside(pointer_at(game), game.geometry(window)))

        game.press_until("p", lambda shot: shows_box(shot, PAUSE_BOX), "the pause screen")
        harness.wait_until(lambda: pointer_shown(game.session.xvfb.display), 5.0,
                           "the pointer shown on the pause screen")
        game.x("xdotool", "mousemove", "5", "5")
        time.sleep(0.3)
        self.assertEqual(pointer_at(game), (5, 5))
        self.assertFalse(inside((5, 5), game.geometry(window)))
        game.press_until("p", lambda shot: not shows_box(shot, PAUSE_BOX), "play after P")
        self.assertEqual(game.quit_with_escape(), 0)


    def test_ctrl_z_gives_the_pointer_back_until_the_game_goes_on(self):
        game = Desktop(self, ["--windowed"], own_group=True)
        game.wait_window()
        game.wait_playing()
        game.focus_game()
        display = game.session.xvfb.display
        harness.wait_until(lambda: not pointer_free(display), 5.0, "the pointer held in play")
        pid = game.session.process.pid
        os.kill(pid, signal.SIGTSTP)
        harness.wait_until(lambda: process_state(pid) == "T", 10.0, "the game stopped")
        self.assertTrue(pointer_free(display), "the stopped game still holds the pointer")
        time.sleep(1.0)
        os.kill(pid, signal.SIGCONT)
        # A stop of a second: the game comes back on the pause screen.
        game.wait_shot(lambda shot: shows_box(shot, PAUSE_BOX), "the pause after the stop", timeout=15.0)
        game.press_until("p", lambda shot: not shows_box(shot, PAUSE_BOX), "play after P")
        harness.wait_until(lambda: not pointer_free(display), 10.0, "the pointer held again in play")
        self.assertEqual(game.quit_with_escape(), 0)
        self.assertIn("[II]  Stopped from the terminal: the pointer and the keyboard are the desktop's",
                      game.session.log())


def process_state(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def pointer_free(display):
    """Whether another client may take the pointer now: no grab holds it."""
    connection = harness.x_connection(display)
    try:
        return connection.pointer_free()
    finally:
        connection.close()


FULL_HD = (1920, 1080)
PICTURE = (240, 0, 1440, 1080)   # the 4:3 picture in the middle of a 1920 x 1080 screen


def on_full_screen(x, y):
    """Where a game pixel shows on the 1920 x 1080 full screen."""
    return (PICTURE[0] + int((x + 0.5) * PICTURE[2] / SCREEN_W),
            PICTURE[1] + int((y + 0.5) * PICTURE[3] / SCREEN_H))


class FullScreenTest(unittest.TestCase):

    def full_screen_game(self):
        game = Desktop(self, ["--fullscreen"], screen=FULL_HD)
        window = game.wait_window()
        state = game.x("xprop", "-id", str(window), "_NET_WM_STATE")
        self.assertIn("_NET_WM_STATE_FULLSCREEN", state)
        deadline = time.monotonic() + 15.0
        while game.geometry(window)[:4] != (0, 0) + FULL_HD:
            self.assertLess(time.monotonic(), deadline,
                            "the window stands at %s, not over the whole screen"
                            % (game.geometry(window)[:4],))
            time.sleep(0.1)
        return game

    def wait_picture(self, game, predicate, what):
        deadline = time.monotonic() + 15.0
        while True:
            shot = game.session.screenshot()
            if predicate(shot):
                return shot
            if time.monotonic() > deadline:
                raise harness.Timeout("%s did not show" % what)
            time.sleep(0.1)

    def test_a_managed_window_with_the_picture_between_black_bars(self):
        game = self.full_screen_game()
        shot = self.wait_picture(game, lambda s: ground_drawn(s, 540), "the first frame")
        x0, _, w, _ = PICTURE
        for y in range(0, FULL_HD[1], 40):
            for x in list(range(0, x0, 16)) + list(range(x0 + w, FULL_HD[0], 16)):
                self.assertEqual(shot.pixel(x, y), BLACK, "not black at (%d, %d)" % (x, y))
        # The ground reaches the bars on both sides and the screen's top.
        lit = lambda x, y: shot.pixel(x, y) != BLACK
        self.assertTrue(lit(x0, 300) and lit(x0 + w - 1, 300))
        self.assertTrue(any(lit(x, 0) for x in range(x0, x0 + w, 8)))
        self.assertEqual(game.quit_with_escape(), 0)

    def test_another_window_taking_the_focus_pauses_and_the_close_request_ends_with_0(self):
        game = self.full_screen_game()
        self.wait_picture(game, lambda s: ground_drawn(s, 540), "the first frame")
        game.focus_game()
        game.focus_another_window()
        # Inside the pause box: grey where no text is, at both ends and below.
        spots = [on_full_screen(x, y) for x, y in ((200, 140), (600, 140), (400, 440))]
        self.wait_picture(game, lambda s: all(close(s.pixel(x, y), GREY, 3) for x, y in spots),
                          "the pause screen")
        status, took = game.close_window()
        self.assertEqual(status, 0)
        self.assertLess(took, 5.0)
        log = game.session.log()
        self.assertIn(FOCUS_LINE, log)
        self.assertTrue(log.endswith(END_LINE + "\n"), log[-300:])


if __name__ == "__main__":
    harness.main()
