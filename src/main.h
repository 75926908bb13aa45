// main.h - start-up, the command line, the driver loop and shutdown.
#pragma once

#include "exit_status.h"
#include "gvx.h"
#include "program_name.h"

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
// Frees the drawing buffers and the frame's pictures; safe when some were never made.
void release_buffers();
// Once the screen is set, start-up gives up: frees the world and the buffers, gives
// the screen back and ends the process with `status`, after the emergency exit of a
// signal recorded meanwhile.
[[noreturn]] void end_startup_in_mode(int status);

// Reads the options; returns 0, or EXIT_USAGE after writing the usage text.
int read_options(int argc, char **argv);
int usage();
