// display.h - composing each frame in the back buffer and showing it.
#pragma once

#include "gvx.h"

int display_all();
// Makes player.sprite, 48 x 48, from player.art; needs the graphics mode set.
int render_player();

// The layers of a frame, each drawn into vscreen[page_num].
int display_background();
int display_railroad();
int display_enemies();
int display_player();
int display_garbage();
int display_beam();
int display_crosshair();
int display_hud();
int display_pause_screen();
