// xlink.cpp - the game's tie to its X server: what happens when the connection is lost.
#include "xlink.h"

#include "logfac.h"
#include "main.h"

#include <X11/Xlib.h>

namespace {

// Xlib calls this on whichever thread met the loss (the game's drawing or the
// library's input thread), with its own locks held, and ends the process should it
// return. Its own handler would run the library's shutdown through exit(), which
// waits for ever on locks that one of the two threads holds.
int x_connection_lost(Display *display)
{
    end_at_once(EXIT_LOST_DISPLAY, "Lost the connection to the X server %s", DisplayString(display));
}

}  // namespace

void watch_x_connection()
{
    XSetIOErrorHandler(x_connection_lost);
}
