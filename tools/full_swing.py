#!/usr/bin/env python3
"""Plays the real game until the screen shows it in full swing, and saves
that screen as a PNG picture.

    python3 tools/full_swing.py build/game/gvx docs/screenshot.png

Under a private X server (tests/e2e/harness.py) the script:
  1. steps the difficulty to "insane" with backspace: the spawn threshold is
     ln(year) x (20 + 10 x difficulty), with a year every 40 ticks at 80
     ticks a second, so at insane about one enemy a second appears from
     the fifth second on, out of sight around the train, and walks in;
  2. walks the player along the track, towards its far end on the screen,
     until a whole bomb lies in view (bombs lie on the parts from the
     seventh on), and then keeps near it;
  3. meanwhile the thrower fills, one character every 15 ticks (5 a second);
     once the view also holds about three enemies and ten seconds have
     passed, the shot is set up;
  4. turns the aim towards the far side of the play field, selects the
     thrower with the right button and holds the left one for about 0.9 s
     (a character every 3 ticks, each flying 3 s), releases it, selects the
     beam with the right button and clicks: the beam's line shows for 21
     ticks (about 0.26 s) while the characters are still in the air;
  5. takes the screenshot right then, and checks it by its pixels: the beam's
     dark red line, enemies, a lying bomb, white characters on black cells
     away from the player, and the panel at the bottom ("Year" in white, the
     difficulty "insane" in red, the beam "reloading" in red).
A shot that misses something is taken again (the beam reloads for 2 s in
between), and a game that will not show everything is played again; a game
takes 15 to 30 s.  With FULL_SWING_KEEP set to a directory, the shots judged
on the way are kept there.

Python standard library only (the PNG is written with zlib and struct).
Exit status 0 when a picture with every element was saved, 1 otherwise.
"""

import os
import struct
import sys
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402
from harness import on_screen, SCREEN_W, SCREEN_H, PLAYFIELD_BOTTOM  # noqa: E402

TICKS_PER_SECOND = 80          # the clock's rate until the first pause
THROW_TICKS = 3                # the thrower throws on every third tick
BEAM_RELOAD_TICKS = 160
AIM_START = (0, -70)           # the aim vector (crosshair less (20, 20)) at start
CROSSHAIR_SHIFT = (20, 20)
PLAYER_REACH = 36              # the turned 48 x 48 player stays within this
FIELD_MIDDLE = (SCREEN_W // 2, PLAYFIELD_BOTTOM // 2)

GAMES = 3                      # games played before giving up
SHOTS_PER_GAME = 4             # beam-and-thrower shots tried in one game
SETTLE_SECONDS = 10.0          # least play before the shot: enemies walk in
READY_SECONDS = 28.0           # most play before the shot
# Enemy body pixels (a whole enemy shows 744): about three before the shot,
# and two still standing in it after the beam and the characters.
ENEMIES_READY = 2200
ENEMIES_SHOWN = 1400


def shades(rgb, tol=2):
    """Every colour within tol of rgb on each channel: what the 24-bit server
    may read back for one of the game's 16-bit colours."""
    r, g, b = rgb
    return {(r + i, g + j, b + k) for i in range(-tol, tol + 1)
            for j in range(-tol, tol + 1) for k in range(-tol, tol + 1)}


BEAM = shades(harness.BEAM_RED)
ENEMY = shades(harness.ENEMY_BODY)
BOMB = shades(on_screen(88, 92, 118))          # the bomb's steel body
SLEEPER = shades(on_screen(150, 102, 58))      # the wooden sleepers of the rails
WHITE = shades(harness.WHITE)
BLACK = shades(harness.BLACK, tol=1)
RED = shades(harness.RED)
GREEN = shades(on_screen(0, 255, 0))
YELLOW = shades(harness.YELLOW)
GREY = shades(harness.GREY)

PLAY_FIELD = (0, 0, SCREEN_W - 1, PLAYFIELD_BOTTOM)
# Panel texts (8 x 8 font; y measured up from the bottom of the screen).
YEAR_LABEL = (12, SCREEN_H - 56, 12 + 4 * 8 - 1, SCREEN_H - 49)
DIFFICULTY_NAME = (108, SCREEN_H - 20, 108 + 6 * 8 - 1, SCREEN_H - 13)
BEAM_STATE = (720, SCREEN_H - 46, 720 + 9 * 8 - 1, SCREEN_H - 39)
# "ASCII Garbagethrower" is the only weapon name reaching past 15 characters.
WEAPON_TAIL = (314 + 15 * 8, SCREEN_H - 20, 314 + 20 * 8 - 1, SCREEN_H - 13)
AMMO_ROW = SCREEN_H - 31       # a row through the thrower's gauge fill
AMMO_COLUMNS = range(721, 790)


# ----------------------------------------------------------------- reading the screen

def count(shot, colours, box, step=1):
    x0, y0, x1, y1 = box
    return sum(1 for y in range(y0, y1 + 1, step)
               for p in shot.rows[y][x0:x1 + 1:step] if p in colours)


def find_crosshair(shot):
    """The aim point's screen position: the undrawn middle of four pure red
    arm pixels.  None when no crosshair shows."""
    rows = shot.rows
    for y in range(1, PLAYFIELD_BOTTOM):
        row = rows[y]
        for x in range(1, SCREEN_W - 1):
            if row[x - 1] in RED and row[x + 1] in RED and rows[y - 1][x] in RED \
                    and rows[y + 1][x] in RED and row[x] not in RED:
                return (x, y)
    return None


def far_end_of_track(shot):
    """Where the track on the screen goes on: the track never runs leftward,
    so its far end is among its rightmost sleepers; on a vertical stretch
    there it is the end away from the track further left.  None when no
    rail shows."""
    sleepers = [(x, y) for y in range(0, PLAYFIELD_BOTTOM + 1, 2)
                for x in range(0, SCREEN_W, 2) if shot.rows[y][x] in SLEEPER]
    if not sleepers:
        return None
    right = max(x for x, _ in sleepers)
    column = [y for x, y in sleepers if x >= right - 12]
    before = [y for x, y in sleepers if right - 200 <= x < right - 60]
    if before and sum(before) / len(before) < (min(column) + max(column)) / 2:
        return (right, max(column))   # the track came from above: it goes down
    if before:
        return (right, min(column))
    return (right, (min(column) + max(column)) // 2)


def characters_in_flight(shot, player):
    """White glyph pixels on black cells, away from the white player."""
    rows = shot.rows
    found = 0
    for y in range(1, PLAYFIELD_BOTTOM):
        row = rows[y]
        for x in range(1, SCREEN_W - 1):
            if row[x] in WHITE and (x - player[0]) ** 2 + (y - player[1]) ** 2 > PLAYER_REACH ** 2:
                if row[x - 1] in BLACK or row[x + 1] in BLACK or rows[y - 1][x] in BLACK \
                        or rows[y + 1][x] in BLACK:
                    found += 1
    return found


def ammo_shown(shot):
    """The thrower's ammunition as its gauge shows it (the fill reaches
    column 721 + ammo x 68 / 50)."""
    row = shot.rows[AMMO_ROW]
    if row[720] not in GREY:         # no gauge: empty, or reloading
        return 0
    filled = [x for x in AMMO_COLUMNS if row[x] not in BLACK and max(row[x]) > 40]
    return (max(filled) - 721) * 50 // 68 if filled else 0


def thrower_selected(shot):
    return count(shot, YELLOW, WEAPON_TAIL) > 10


def bomb_in_view(shot):
    """The middle of the lying bombs' pixels when a whole bomb's worth of
    them shows well inside the play field, else None."""
    spots = [(x, y) for y in range(PLAYFIELD_BOTTOM + 1)
             for x, p in enumerate(shot.rows[y]) if p in BOMB]
    if len(spots) < 150:
        return None
    mx = sum(x for x, _ in spots) // len(spots)
    my = sum(y for _, y in spots) // len(spots)
    inside = 40 <= mx < SCREEN_W - 40 and 30 <= my < PLAYFIELD_BOTTOM - 30
    return (mx, my) if inside else None


def elements(shot, player):
    """What the shot shows of a game in full swing, by name."""
    return {
        "beam line": count(shot, BEAM, PLAY_FIELD) > 150,
        "enemies": count(shot, ENEMY, PLAY_FIELD) > ENEMIES_SHOWN,
        "bomb": count(shot, BOMB, PLAY_FIELD) > 150,          # 213 a whole bomb
        "flying characters": characters_in_flight(shot, player) > 150,
        "panel year": count(shot, WHITE, YEAR_LABEL) > 20,
        "panel insane": count(shot, RED, DIFFICULTY_NAME) > 30,
        "panel beam reloading": count(shot, RED, BEAM_STATE) > 30,
    }


# ----------------------------------------------------------------- writing the picture

def keep(shot, name):
    """With FULL_SWING_KEEP set to a directory, keeps the shots the script
    judged, for a look at why a game was given up."""
    directory = os.environ.get("FULL_SWING_KEEP")
    if directory:
        keep.number = getattr(keep, "number", 0) + 1
        save_png(shot, os.path.join(directory, "%02d-%s.png" % (keep.number, name)))


def png_bytes(shot):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + \
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in shot.rows)
    header = struct.pack(">IIBBBBB", shot.width, shot.height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + \
        chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def save_png(shot, path):
    directory = os.path.dirname(os.path.abspath(path))
    os.makedirs(directory, exist_ok=True)
    with open(path, "wb") as f:
        f.write(png_bytes(shot))


# ----------------------------------------------------------------- playing

class Player:
    """Keeps what the script knows of the aim, and drives the game."""

    def __init__(self, game):
        self.game = game
        self.aim = AIM_START

    def crosshair(self):
        return (self.aim[0] + CROSSHAIR_SHIFT[0], self.aim[1] + CROSSHAIR_SHIFT[1])

    def where(self, shot):
        """The player's screen position, from the crosshair and the known aim.
        When the crosshair is off the play field, the aim is turned to a
        short one straight up or down, and the next looks find it again."""
        spot = find_crosshair(shot)
        if spot is None:
            want = (0, 60) if self.aim[1] < 0 else (0, -60)
            self.game.move_mouse(want[0] - self.aim[0], want[1] - self.aim[1])
            self.aim = want
            time.sleep(0.05)
            return None
        cx, cy = self.crosshair()
        return (spot[0] - cx, spot[1] - cy)

    def aim_at(self, target, player, length=150):
        """Turns the aim vector towards a screen point, at a length the game
        leaves alone (it holds the vector to 200)."""
        # The vector is measured from 20 px right of and below the player.
        dx = target[0] - (player[0] + CROSSHAIR_SHIFT[0])
        dy = target[1] - (player[1] + CROSSHAIR_SHIFT[1])
        norm = max(1.0, (dx * dx + dy * dy) ** 0.5)
        length = min(length, norm)       # the crosshair stays on the screen
        want = (int(dx * length / norm), int(dy * length / norm))
        self.game.move_mouse(want[0] - self.aim[0], want[1] - self.aim[1])
        self.aim = want
        time.sleep(0.1)

    def hold_keys(self, keys, seconds):
        for k in keys:
            self.game.keydown(k)
        time.sleep(seconds)
        for k in keys:
            self.game.keyup(k)

    def insane(self):
        for _ in range(2):               # medium -> hard -> insane
            self.game.key("BackSpace")
            time.sleep(0.05)
        time.sleep(0.1)
        return count(self.game.screenshot(), RED, DIFFICULTY_NAME) > 30

    def step_towards(self, target, me, slack=24):
        """Holds the arrows towards a screen point for a moment; the camera
        follows the player near the screen's edges.  False when there."""
        dx, dy = target[0] - me[0], target[1] - me[1]
        keys = [k for k, go in (("Right", dx > slack), ("Left", dx < -slack),
                                ("Down", dy > slack), ("Up", dy < -slack)) if go]
        if keys:
            # The player walks 2 px a tick, 160 px a second.
            self.hold_keys(keys, min(0.3, max(abs(dx), abs(dy)) / 160.0))
        return bool(keys)

    def get_ready(self, earliest, deadline):
        """Plays until the screen has a whole bomb well in view, enemies
        around and the thrower well filled, no earlier than `earliest`.
        Walks along the track towards its far end while no bomb shows, and
        stays near the bomb once one does: when the player stops pushing,
        the camera drifts back towards the train.  Returns the bomb's spot,
        or None at the deadline."""
        while True:
            shot = self.game.screenshot()
            bomb, me = bomb_in_view(shot), self.where(shot)
            now = time.monotonic()
            if bomb and now >= earliest and ammo_shown(shot) >= 25 and \
                    count(shot, ENEMY, PLAY_FIELD, step=2) > ENEMIES_READY // 4:
                return bomb
            if now > deadline:
                keep(shot, "given-up")
                return None
            if me is None:
                time.sleep(0.2)
                continue
            if bomb:
                moved = self.step_towards(bomb, me, slack=180)
            else:
                end = far_end_of_track(shot)
                moved = end is not None and self.step_towards(end, me)
            if not moved:
                time.sleep(0.2)       # at the drawn end the window grows with the years

    def shoot(self):
        """Throws characters, then fires the beam through them, and returns
        the shot taken while both are on the screen, with the player's spot.
        The aim goes towards the far side of the play field, so that the
        beam's line crosses most of it."""
        shot = self.game.screenshot()
        me = self.where(shot)
        if me is None:
            return None, None
        far_side = 40 if me[0] > FIELD_MIDDLE[0] else SCREEN_W - 40
        self.aim_at((far_side, FIELD_MIDDLE[1]), me)
        throws = min(25, ammo_shown(shot) - 5)
        if throws < 8:
            return None, me
        self.game.click(3)               # the thrower
        time.sleep(0.05)
        if not thrower_selected(self.game.screenshot()):
            self.game.click(3)           # the beam was not the weapon: swap back
            return None, me
        self.game.mousedown(1)
        time.sleep(throws * THROW_TICKS / TICKS_PER_SECOND)
        self.game.mouseup(1)
        self.game.click(3)               # the beam again
        self.game.mousedown(1)           # fires it: its line lasts 21 ticks
        time.sleep(0.06)
        shot = self.game.screenshot()
        self.game.mouseup(1)
        self.aim_at(FIELD_MIDDLE, me, length=60)   # keeps the crosshair in view
        return shot, me


def play_once(report):
    """One game; returns a shot with every element, or None."""
    with harness.Session() as game:
        game.wait_started()
        started = time.monotonic()
        player = Player(game)
        if not player.insane():
            report("the difficulty did not reach insane")
            return None
        bomb = player.get_ready(started + SETTLE_SECONDS, started + READY_SECONDS)
        if bomb is None:
            report("no bomb came into view with the enemies about")
            game.key("Escape")
            game.wait_exit(10)
            return None
        for attempt in range(SHOTS_PER_GAME):
            if attempt:
                bomb = player.get_ready(0, time.monotonic() + 6.0)
                if bomb is None:
                    report("the bomb went out of view")
                    break
            shot, me = player.shoot()
            if shot is not None:
                seen = elements(shot, me)
                missing = [name for name, ok in seen.items() if not ok]
                if not missing:
                    game.key("Escape")
                    game.wait_exit(10)
                    return shot
                report("shot %d lacks: %s" % (attempt + 1, ", ".join(missing)))
                keep(shot, "lacking")
            else:
                report("shot %d not taken (crosshair or ammunition)" % (attempt + 1))
            # The beam reloads for 160 ticks; the thrower refills meanwhile.
            time.sleep(BEAM_RELOAD_TICKS / TICKS_PER_SECOND + 0.3)
        game.key("Escape")
        game.wait_exit(10)
    return None


def main(argv):
    if len(argv) != 3 or argv[1].startswith("-"):
        sys.stderr.write("usage: %s GVX_BINARY OUT.png\n" % argv[0])
        return 1
    os.environ["GVX_BINARY"] = argv[1]
    began = time.monotonic()

    def report(text):
        print("[%5.1f s] %s" % (time.monotonic() - began, text), flush=True)

    for number in range(1, GAMES + 1):
        report("game %d" % number)
        shot = play_once(report)
        if shot is not None:
            save_png(shot, argv[2])
            report("saved %s: beam, enemies, bomb, characters and panel all in view" % argv[2])
            return 0
    report("no shot showed everything after %d games" % GAMES)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
