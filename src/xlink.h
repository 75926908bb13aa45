// xlink.h - the game's tie to its X server: what a lost connection does, the window
// manager's answer to the window's request to be shown, and what the player is told
// when there is no X server to be had.
#pragma once

#include <memory>
#include <vector>

struct BITMAP;

// From here on a lost connection to the X server (the server ended or crashed, the
// connection cut) ends the game at once with EXIT_LOST_DISPLAY, the log kept and the
// display named on standard error and in the log. Harmless where no X server is used.
void watch_x_connection();

// True when the library runs on an X server, with its connection open.
bool on_x11();

// Once the library is set up, before any mode is set: finds the window the window
// manager manages, the parent of the library's drawing window (a full screen of the
// library's own puts that window elsewhere later).
void find_managed_window();
// That window's X id; 0 (None) where no X server is used.
unsigned long managed_window();

// Held while the library sets a mode. In a window the library asks the window manager
// to show its window and then waits for the answer with no time limit; a window
// manager that is itself starting drops such requests, and the game would never show.
// The guard asks again, over a connection of its own, while the window stays hidden,
// and ends the game with EXIT_NO_GRAPHICS should no window manager ever show it. A
// window the window manager has taken counts as shown wherever it keeps it (on
// another workspace, iconified), and the library is let go on.
// Does nothing where no X server is used.
class window_map_guard {
public:
    window_map_guard();
    ~window_map_guard();
    window_map_guard(const window_map_guard &) = delete;
    window_map_guard &operator=(const window_map_guard &) = delete;
    // How often the request had to be made again, for the log.
    int repeats() const;
    // True when the window manager took the window but keeps it hidden.
    bool kept_hidden() const;

private:
    struct watch;
    std::unique_ptr<watch> watch_;
};

// For a library that could not start on X: when no X server answers, one line on
// standard error that names the display tried (or says DISPLAY is unset) and what to
// do; nothing when one answers, the library having failed for another reason.
void explain_missing_display();

// Once a mode is set: the shared memory the library shows the window from is made
// the player's alone, and marked to go once the game and the X server let go of
// it, also when the game is killed or ends in its emergency exit. The library made
// it open to every user and freed it only when it shut down cleanly.
void keep_the_shared_image_private();

// A part of the library's window: columns [left, right) of rows [top, bottom).
struct window_part {
    int left, top, right, bottom;
};
// Page flipping in the library's own window: `page`, a video page of the screen,
// becomes the one shown, and of it only `parts` are sent to the X server; the
// rest of the window must show the same pixels on both pages. Waits until the
// server has copied them, as the library's own flip does, so that drawing the
// next frame cannot reach them. False, with nothing done, where the library's X
// drivers do not show the pages.
bool show_page_parts(BITMAP *page, const std::vector<window_part> &parts);
