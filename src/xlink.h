// xlink.h - the game's tie to its X server: what a lost connection does.
#pragma once

// From here on a lost connection to the X server (the server ended or crashed, the
// connection cut) ends the game at once with EXIT_LOST_DISPLAY, the log kept and the
// display named on standard error and in the log. Harmless where no X server is used.
void watch_x_connection();
