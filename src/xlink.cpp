// xlink.cpp - the game's tie to its X server: what happens when the connection is
// lost, and the words for a player who has none.
#include "xlink.h"

#include "logfac.h"
#include "main.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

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

namespace {

// Whether an X server answers at `name`: the library's own attempt may have failed
// for another reason, and the player is then not told to look at DISPLAY.
bool display_answers(const char *name)
{
    Display *display = XOpenDisplay(name);
    if (display == nullptr)
        return false;
    XCloseDisplay(display);
    return true;
}

}  // namespace

void explain_missing_display()
{
    const char *name = getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        fprintf(stderr, "%s: cannot connect to an X display: DISPLAY is not set; "
                        "set it to the display to play on, e.g. DISPLAY=:0\n", PROGRAM_NAME);
        return;
    }
    if (display_answers(name))
        return;
    fprintf(stderr, "%s: cannot connect to the X display %s; is DISPLAY set to a running X server?\n",
            PROGRAM_NAME, name);
}
