// xlink.cpp - the game's tie to its X server: what happens when the connection is lost,
// a window that the window manager never showed, and the words for a player who has
// no X server.
#include "xlink.h"

#include "logfac.h"
#include "main.h"

#include <xalleg.h>

#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <cstdio>
#include <cstdlib>

// The library's lock on its X state, as its drawing takes it (the header that
// declares it is the library's own, not installed).
extern "C" void _xwin_lock(BITMAP *bmp);
extern "C" void _xwin_unlock(BITMAP *bmp);

namespace {

// Xlib calls this on whichever thread met the loss (the game's drawing or the
// library's input thread), with its own locks held, and ends the process should it
// return. Its own handler would run the library's shutdown through exit(), which
// waits for ever on locks that one of the two threads holds.
int x_connection_lost(Display *display)
{
    end_at_once(EXIT_LOST_DISPLAY, "Lost the connection to the X server %s", DisplayString(display));
}

using std::chrono::milliseconds;

// A window manager answers within a fraction of a second even on a busy machine: the
// first look comes well after that, so a request still on its way is not doubled.
constexpr milliseconds FIRST_LOOK{1000};
constexpr milliseconds LOOK_INTERVAL{500};
constexpr milliseconds GIVE_UP_AFTER{10000};

// The library gives its window size hints just before it asks for it to be shown,
// and only for a window of its own (not for full screen, which needs no window
// manager): a hidden window with hints is one waiting for the window manager.
bool waits_for_window_manager(Display *own, Window window, XSizeHints &hints)
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes(own, window, &attributes) == 0 || attributes.map_state != IsUnmapped)
        return false;
    long supplied = 0;
    return XGetWMNormalHints(own, window, &hints, &supplied) != 0 && (hints.flags & PBaseSize);
}

// The size the library asked for went with the dropped request: both are made again.
void ask_again(Display *own, Window window, const XSizeHints &hints)
{
    XResizeWindow(own, window, static_cast<unsigned>(hints.base_width), static_cast<unsigned>(hints.base_height));
    XMapWindow(own, window);
    XFlush(own);
}

}  // namespace

struct window_map_guard::watch {
    std::string display_name;
    Window window = None;
    std::mutex lock;
    std::condition_variable wake;
    bool done = false;
    std::atomic<int> repeats{0};
    std::thread thread;

    // True once the guard is let go; waits at most `span` for it.
    bool let_go_within(milliseconds span)
    {
        std::unique_lock<std::mutex> held(lock);
        return wake.wait_for(held, span, [this] { return done; });
    }

    void run()
    {
        Display *own = XOpenDisplay(display_name.c_str());
        if (own == nullptr)
            return;
        auto hidden_since = std::chrono::steady_clock::time_point{};
        for (milliseconds span = FIRST_LOOK; !let_go_within(span); span = LOOK_INTERVAL) {
            XSizeHints hints{};
            if (!waits_for_window_manager(own, window, hints)) {
                hidden_since = {};
                continue;
            }
            const auto now = std::chrono::steady_clock::now();
            if (hidden_since == std::chrono::steady_clock::time_point{})
                hidden_since = now;
            else if (now - hidden_since >= GIVE_UP_AFTER)
                end_at_once(EXIT_NO_GRAPHICS, "No window manager showed the game's window on %s",
                            display_name.c_str());
            ask_again(own, window, hints);
            repeats.fetch_add(1);
        }
        XCloseDisplay(own);
    }
};

bool on_x11()
{
    return system_driver != nullptr && system_driver->id == SYSTEM_XWINDOWS && _xwin.display != nullptr;
}

namespace {

Window managed = None;

}  // namespace

void find_managed_window()
{
    managed = None;
    if (!on_x11() || _xwin.window == None)
        return;
    Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(_xwin.display, _xwin.window, &root, &parent, &children, &count) == 0)
        return;
    if (children != nullptr)
        XFree(children);
    if (parent != root)
        managed = parent;
}

unsigned long managed_window()
{
    return managed;
}

void watch_x_connection()
{
    XSetIOErrorHandler(x_connection_lost);
}

window_map_guard::window_map_guard()
{
    if (!on_x11() || managed == None)
        return;
    watch_ = std::make_unique<watch>();
    watch_->display_name = DisplayString(_xwin.display);
    watch_->window = managed;
    // Where no thread can be made (a limit on the user's processes) the start goes
    // on unguarded, as it always did, and meets the limit where it matters more.
    try {
        watch_->thread = std::thread([w = watch_.get()] { w->run(); });
    } catch (const std::system_error &) {
        watch_.reset();
    }
}

window_map_guard::~window_map_guard()
{
    if (watch_ == nullptr)
        return;
    {
        std::lock_guard<std::mutex> held(watch_->lock);
        watch_->done = true;
    }
    watch_->wake.notify_one();
    watch_->thread.join();
}

int window_map_guard::repeats() const
{
    return watch_ != nullptr ? watch_->repeats.load() : 0;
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

bool show_page_parts(BITMAP *page, const std::vector<window_part> &parts)
{
    if (!on_x11() || gfx_driver == nullptr || (gfx_driver->id != GFX_XWINDOWS && gfx_driver->id != GFX_XWINDOWS_FULLSCREEN))
        return false;
    if (!is_video_bitmap(page) || page->w != SCREEN_W || page->h != SCREEN_H)
        return false;
    _xwin_lock(nullptr);
    // What the library's flip sets before it sends the whole window again.
    _xwin.scroll_x = page->x_ofs;
    _xwin.scroll_y = page->y_ofs;
    for (const window_part &p : parts)
        (*_xwin_window_redrawer)(p.left, p.top, p.right - p.left, p.bottom - p.top);
    XSync(_xwin.display, False);
    _xwin_unlock(nullptr);
    return true;
}
