// xlink.cpp - the game's tie to its X server: what happens when the connection is lost,
// a window that the window manager never showed, and the words for a player who has
// no X server.
#include "xlink.h"

#include "exit_status.h"
#include "logfac.h"
#include "program_name.h"

#include <allegro.h>
#include <xalleg.h>

#include <X11/Xutil.h>
#include <sys/shm.h>
#include <sys/stat.h>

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
// A window manager takes a window into its frame a moment before it shows it: a
// window taken and hidden at two looks in a row is one it keeps hidden.
constexpr int KEPT_HIDDEN_LOOKS = 2;

// A window the window manager has taken: reparented into a frame of its own, or
// carrying the WM_STATE every managing window manager keeps on its windows.
bool taken_by_window_manager(Display *own, Window window)
{
    Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(own, window, &root, &parent, &children, &count) != 0) {
        if (children != nullptr)
            XFree(children);
        if (parent != None && parent != root)
            return true;
    }
    const Atom wm_state = XInternAtom(own, "WM_STATE", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char *data = nullptr;
    const bool carried = XGetWindowProperty(own, window, wm_state, 0, 2, False, wm_state, &type, &format, &items,
                                            &left, &data) == Success &&
                         type == wm_state;
    if (data != nullptr)
        XFree(data);
    return carried;
}

enum class window_state { shown, kept_hidden, waiting };

// The library gives its window size hints just before it asks for it to be shown,
// and only for a window of its own (not for full screen, which needs no window
// manager): a hidden window with hints is one waiting for the window manager,
// unless the window manager has taken it and keeps it hidden by a rule of its
// own (on another workspace, iconified).
window_state state_of(Display *own, Window window, XSizeHints &hints)
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes(own, window, &attributes) == 0 || attributes.map_state != IsUnmapped)
        return window_state::shown;
    long supplied = 0;
    if (XGetWMNormalHints(own, window, &hints, &supplied) == 0 || !(hints.flags & PBaseSize))
        return window_state::shown;
    return taken_by_window_manager(own, window) ? window_state::kept_hidden : window_state::waiting;
}

// The library waits for its window to be shown before it goes on; a window kept
// hidden is never shown until the player goes to it, so the library is told it was.
void end_library_wait(Display *own, Window window)
{
    XEvent shown{};
    shown.xmap.type = MapNotify;
    shown.xmap.event = window;
    shown.xmap.window = window;
    XSendEvent(own, window, False, StructureNotifyMask, &shown);
    XFlush(own);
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
    std::atomic<bool> kept_hidden{false};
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
        int kept_looks = 0;  // looks in a row that found the window taken and hidden
        for (milliseconds span = FIRST_LOOK; !let_go_within(span); span = LOOK_INTERVAL) {
            XSizeHints hints{};
            const window_state state = state_of(own, window, hints);
            kept_looks = state == window_state::kept_hidden ? kept_looks + 1 : 0;
            if (state != window_state::waiting) {
                hidden_since = {};
                if (kept_looks == KEPT_HIDDEN_LOOKS && !kept_hidden.exchange(true))
                    end_library_wait(own, window);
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
    // on unguarded, and meets the limit where it matters more.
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

bool window_map_guard::kept_hidden() const
{
    return watch_ != nullptr && watch_->kept_hidden.load();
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

void keep_the_shared_image_private()
{
    if (!on_x11() || _xwin.ximage == nullptr || !_xwin.use_shm)
        return;
    const int id = _xwin.shminfo.shmid;
    shmid_ds segment{};
    if (shmctl(id, IPC_STAT, &segment) == 0) {
        segment.shm_perm.mode = S_IRUSR | S_IWUSR;
        shmctl(id, IPC_SET, &segment);
    }
    // The X server attached it when the library made it, and the game holds it
    // still: marked, it stays until both have let go.
    shmctl(id, IPC_RMID, nullptr);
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
