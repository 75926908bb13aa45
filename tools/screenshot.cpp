// screenshot.cpp - the README's screenshot: a seeded game played headless by the
// game's own tick, with the library and no display, until it is in full swing
// (enemies walking in, a bomb on the track in view, the thrower's characters in
// the air and the beam's line drawn), the frame composed by display_all and saved
// as a PNG. The same seed gives the same picture.
//
//     screenshot OUT.png
#include "display.h"
#include "game.h"
#include "gvx.h"
#include "init.h"
#include "logfac.h"
#include "main.h"
#include "headless.h"
#include "pictures/png_file.h"

#include <allegro.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr unsigned SEED = 2006;
constexpr int DIFFICULTY_STEPS = 2;      // backspace twice: from medium to insane
constexpr int MOST_TICKS = 40000;        // play given to meet the scene before giving up
constexpr int LEAST_YEAR = 20;           // enemies have spawned and walked in by then
constexpr int ENEMIES_IN_VIEW = 3;
constexpr point THROW_AIM = {110, -150};  // up and to the right, along the track ahead
constexpr int THROW_HOLD_TICKS = 72;     // the left button held with the thrower taken
constexpr point BEAM_AIM = {-190, -60};  // back across the field, away from the characters
constexpr int BEAM_SHOWN_TICKS = 4;      // ticks of the beam's line before the picture

[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "screenshot: %s\n", what);
    exit(1);
}

bool in_view(const enemy *e)
{
    const int right = screen_offset.x + static_cast<int>(RESOL_X) - e->size;
    const int bottom = screen_offset.y + static_cast<int>(RESOL_Y) - HUD_HEIGHT - e->size;
    return e->x >= screen_offset.x && e->x <= right && e->y >= screen_offset.y && e->y <= bottom;
}

int count_in_view(const enemy *head)
{
    int n = 0;
    for (; head != nullptr; head = head->next)
        n += in_view(head);
    return n;
}

// One tick of the game with these keys and buttons held.
void tick(int held_key, int buttons)
{
    if (held_key != 0)
        key[held_key] = 1;
    mouse_b = buttons;
    main_loop();
    cyclecount++;
    if (held_key != 0)
        key[held_key] = 0;
    mouse_b = 0;
}

// A press of a key or a button: held for a tick, let go for the next.
void press(int held_key, int buttons)
{
    tick(held_key, buttons);
    tick(0, 0);
}

// The arrow that walks the player towards the bomb nearest the track's start,
// across first, then along; 0 once it is in view.
int towards_first_bomb()
{
    if (last_bomb == nullptr || in_view(last_bomb))
        return 0;
    if (last_bomb->x > player.x + static_cast<int>(RESOL_X) / 4)
        return KEY_RIGHT;
    if (last_bomb->x < player.x - static_cast<int>(RESOL_X) / 4)
        return KEY_LEFT;
    return last_bomb->y > player.y ? KEY_DOWN : KEY_UP;
}

// Plays, the player walking towards the first bomb, until it and enemies are in
// view and the year has moved on.
void play_until_in_view()
{
    for (int i = 0; i < DIFFICULTY_STEPS; i++)
        press(KEY_BACKSPACE, 0);
    for (int t = 0; t < MOST_TICKS; t++) {
        if (current_year >= LEAST_YEAR && count_in_view(first_enemy) >= ENEMIES_IN_VIEW &&
            count_in_view(first_bomb) > 0)
            return;
        tick(towards_first_bomb(), 0);
    }
    fail("no enemies and bomb in view in the play given");
}

void throw_then_fire()
{
    press(0, 2);  // the right button takes the thrower
    crosshair = THROW_AIM;
    for (int t = 0; t < THROW_HOLD_TICKS; t++)
        tick(0, 1);
    tick(0, 0);
    if (player.weapon == WEAPON_THROWER)
        press(0, 2);  // back to the beam, unless the thrower ran empty and gave it back
    crosshair = BEAM_AIM;
    tick(0, 1);
    for (int t = 1; t < BEAM_SHOWN_TICKS; t++)
        tick(0, 0);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    init_logfac();
    start_headless();
    build_seeded_world(GVX_PICTURE_DIR, SEED);
    play_until_in_view();
    throw_then_fire();
    display_all();
    if (!save_png(argv[1], vscreen[0]))
        fail("cannot write the picture");
    return 0;
}
END_OF_MAIN()
