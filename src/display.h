// display.h - composing each frame in the back buffer and showing it.
#pragma once

#include "gvx.h"
#include "showing.h"
#include "xlink.h"

#include <vector>

// How start-up asks the library for the screen and its video pages. The library needs
// a display for these, so headless tests put their own functions here.
struct screen_controls {
    int (*set_mode)(int driver, int w, int h, int virtual_w, int virtual_h);  // 0 when set
    int (*driver_id)();                    // the driver of the mode last set
    BITMAP *(*create_page)(int w, int h);  // a page in video memory, or NULL
    // Turns to the page, of which only the parts given are sent to the window;
    // false when it cannot, and the whole page is shown instead.
    bool (*show_parts)(BITMAP *page, const std::vector<window_part> &parts);
};
extern screen_controls game_screen;

// Composes a frame and shows it. A stopped game's frame that would repeat the one
// on the screen is neither drawn nor shown: the world changes only in ticks, so
// while a screen is up only a change of GAME_PAUSED or of the help page makes a
// new one.
int display_all();
// With page flipping on a display whose depth is not the game's, or with a frame
// that shows larger, a memory picture the frames are composed in before their
// changed rows go to the page; and with a larger frame, the pictures it is
// enlarged in. Made after the pages, freed before them. Also forgets what was
// last shown, for pages that hold nothing yet.
void create_frame_buffer();
void destroy_frame_buffer();
// The picture the layers of a frame draw into: that memory picture when there is
// one, else vscreen[page_num].
BITMAP *frame_buffer();
// Once the mode is set: the frame is shown on a screen of screen_w x screen_h,
// centred, at `scale` times its size, or with scale 0 as large as it fits keeping
// its shape. Each pixel of the frame shows as the block of the screen nearest to
// it, and the screen around it stays black.
void place_frame(int screen_w, int screen_h, int scale);
// Where the frame shows on the screen, px.
frame_place frame_shown();
// The size of a video page: the screen's when the frame shows larger, else the frame's.
int page_width();
int page_height();
// Makes player.sprite, 48 x 48, from player.art; needs the graphics mode set.
int render_player();

// The layers of a frame, each drawn into frame_buffer().
int display_background();
int display_railroad();
int display_enemies();
int display_player();
int display_garbage();
int display_beam();
int display_crosshair();
int display_hud();
int display_pause_screen();
