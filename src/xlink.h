// xlink.h - the game's tie to its X server: what a lost connection does, and what the
// player is told when there is none to be had.
#pragma once

// From here on a lost connection to the X server (the server ended or crashed, the
// connection cut) ends the game at once with EXIT_LOST_DISPLAY, the log kept and the
// display named on standard error and in the log. Harmless where no X server is used.
void watch_x_connection();

// For a library that could not start on X: when no X server answers, one line on
// standard error that names the display tried (or says DISPLAY is unset) and what to
// do; nothing when one answers, the library having failed for another reason.
void explain_missing_display();
