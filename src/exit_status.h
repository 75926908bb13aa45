// exit_status.h - what the program tells whoever started it: its exit statuses.
#pragma once

constexpr int EXIT_NO_GRAPHICS = 1;   // no graphics driver could set the mode
constexpr int EXIT_NO_PICTURE = 2;    // a picture file could not be loaded
constexpr int EXIT_LOST_DISPLAY = 3;  // the connection to the X server was lost
constexpr int EXIT_NO_CLOCK = 4;      // the library could not start the game's timer
constexpr int EXIT_USAGE = 5;         // -h, or an option the parser rejected
constexpr int EXIT_NO_BUFFERS = 255;  // the drawing buffers were not created
// A fatal signal ends the process with exit(-1), 255 as the shell sees it.
