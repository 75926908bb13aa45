// main.h - start-up, the command line, the driver loop and shutdown, and what the
// program tells whoever started it: its exit statuses.
#pragma once

#include "gvx.h"

// How the game names itself in what it says on standard error: the command's name,
// however it was started.
constexpr const char *PROGRAM_NAME = "gvx";

constexpr int EXIT_NO_GRAPHICS = 1;   // no graphics driver could set the mode
constexpr int EXIT_NO_PICTURE = 2;    // a picture file could not be loaded
constexpr int EXIT_LOST_DISPLAY = 3;  // the connection to the X server was lost
constexpr int EXIT_NO_CLOCK = 4;      // the library could not start the game's timer
constexpr int EXIT_USAGE = 5;         // -h, or an option the parser rejected
constexpr int EXIT_NO_BUFFERS = 255;  // the drawing buffers were not created
// A fatal signal ends the process with exit(-1), 255 as the shell sees it.

// How start-up asks the library for the screen and its video pages. The library needs
// a display for these, so headless tests put their own functions here.
struct screen_controls {
    int (*set_mode)(int driver, int w, int h, int virtual_w, int virtual_h);  // 0 when set
    int (*driver_id)();                    // the driver of the mode last set
    BITMAP *(*create_page)(int w, int h);  // a page in video memory, or NULL
};
extern screen_controls game_screen;

// Everything from the library's set-up to the running clock; ends the process
// itself on a failure it detects.
// Any exit it takes first runs the emergency exit of a signal recorded meanwhile.
void startup(int argc, char **argv);
// Runs a tick whenever the clock owes one, and a frame after every odd tick, until
// the game ends.
void driver_loop();
// Frees every list and picture, closes the log and exits with status 0.
[[noreturn]] void teardown();

// The 800 x 600 mode: autodetected, else the safe driver's; status 1 when neither.
void set_graphics_mode();
// Two video pages when page flipping, else one memory back buffer, which also stands
// in for the pages the safe driver cannot give; status 255 when no buffer can be made.
void create_buffers();

// Reads the options; returns 0, or EXIT_USAGE after writing the usage text.
int read_options(int argc, char **argv);
int usage();

// A picture from the working directory; one that the picture checks refuse or the
// library cannot load ends the game with EXIT_NO_PICTURE, after the log says why.
BITMAP *load_picture(const char *name);
// Frees the lists and pictures and empties their heads; safe on a half-built world.
void release_world();
