// main.h - start-up, the command line, the driver loop and shutdown, and what the
// program tells whoever started it: its exit statuses.
#pragma once

#include "gvx.h"

constexpr int EXIT_NO_GRAPHICS = 1;   // no graphics driver could set the mode
constexpr int EXIT_NO_PICTURE = 2;    // a picture file could not be loaded
constexpr int EXIT_USAGE = 5;         // -h, or an option the parser rejected
constexpr int EXIT_NO_BUFFERS = 255;  // the drawing buffers were not created
// A fatal signal ends the process with exit(-1), 255 as the shell sees it.

// Everything from the library's set-up to the running clock; ends the process
// itself on a failure it detects.
void startup(int argc, char **argv);
// Runs a tick whenever the clock owes one, and a frame after every odd tick, until
// the game ends.
void driver_loop();
// Frees every list and picture, closes the log and exits with status 0.
[[noreturn]] void teardown();

// Reads the options; returns 0, or EXIT_USAGE after writing the usage text.
int read_options(int argc, char **argv);
int usage();

// A picture from the working directory; one that cannot be loaded ends the game
// with EXIT_NO_PICTURE.
BITMAP *load_picture(const char *name);
// False when the picture file ends before all the pixels its header announces;
// true when it is whole, or when its header cannot be read (the loader judges it).
bool picture_complete(const char *name);
// Frees the lists and pictures and empties their heads; safe on a half-built world.
void release_world();
