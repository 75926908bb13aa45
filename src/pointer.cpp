// pointer.cpp - the pointer held for the aim, and let go for the screens that wait
// and for a stop asked from the terminal.
#include "pointer.h"

#include "desktop.h"
#include "display.h"
#include "logfac.h"
#include "resting.h"
#include "xlink.h"

#include <xalleg.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

// Xlib's hook on events as they are read; its header defines min and max as macros.
#include <X11/Xlibint.h>
#undef min
#undef max

// ======== the count of the motion ========

void aim_count::start(int w, int h)
{
    // Motion counted before a screen and not yet taken is play's all the same.
    const int dx = dx_, dy = dy_;
    *this = aim_count{};
    dx_ = dx;
    dy_ = dy;
    on_ = true;
    w_ = w;
    h_ = h;
    first_warp_ = true;
}

void aim_count::stop()
{
    on_ = false;
    first_warp_ = false;
    warping_ = false;
    known_ = false;
}

void aim_count::motion(int x, int y, unsigned long serial)
{
    if (!on_)
        return;
    if (warping_ && serial >= warp_serial_) {
        last_x_ = middle_x();
        last_y_ = middle_y();
        known_ = true;
        warping_ = false;
    }
    // Before the first warp is seen, where the pointer stood is not known.
    if (!known_)
        return;
    dx_ += x - last_x_;
    dy_ += y - last_y_;
    last_x_ = x;
    last_y_ = y;
}

bool aim_count::warp_due() const
{
    if (!on_ || warping_)
        return false;
    if (first_warp_)
        return true;
    // A sixteenth of the window off the middle: the pointer goes back long before
    // a flick of any speed could carry it to an edge, where the confinement would
    // cut its motion off.
    return known_ && (std::abs(last_x_ - middle_x()) > w_ / 16 || std::abs(last_y_ - middle_y()) > h_ / 16);
}

void aim_count::warp_sent(unsigned long serial)
{
    warping_ = true;
    first_warp_ = false;
    warp_serial_ = serial;
}

void aim_count::take(int &dx, int &dy)
{
    dx += dx_;
    dy += dy_;
    dx_ = dy_ = 0;
}

namespace {

// ======== the motion as it is read ========
// Xlib turns each event read off the connection into its record on whichever
// thread happens to read it: the pointer's own thread below as the server writes,
// or another waiting for a reply. The aim's motions are counted and dropped there,
// before the library's pass over the events could see them.

std::mutex aim_lock;  // guards `aim`; taken inside Xlib's lock, never around it
aim_count aim;

using event_maker = Bool (*)(Display *, XEvent *, xEvent *);
event_maker make_motion = nullptr;

void wake_the_reader();

Bool take_motion(Display *d, XEvent *made, xEvent *wire)
{
    if (make_motion(d, made, wire) == False)
        return False;
    if (made->xmotion.window != _xwin.window)
        return True;
    bool due = false;
    {
        const std::lock_guard hold(aim_lock);
        if (!aim.on())
            return True;
        aim.motion(made->xmotion.x, made->xmotion.y, made->xmotion.serial);
        due = aim.warp_due();
    }
    // Read elsewhere: the pointer's thread makes the warp.
    if (due)
        wake_the_reader();
    return False;
}

// With the display locked, so that the warp's request gets the number recorded.
void warp_if_due(Display *d)
{
    XLockDisplay(d);
    int x = 0, y = 0;
    bool due = false;
    {
        const std::lock_guard hold(aim_lock);
        due = aim.warp_due();
        if (due) {
            aim.warp_sent(NextRequest(d));
            x = aim.middle_x();
            y = aim.middle_y();
        }
    }
    if (due) {
        XWarpPointer(d, None, _xwin.window, 0, 0, 0, 0, x, y);
        XFlush(d);
    }
    XUnlockDisplay(d);
}

// ======== the grabs ========

std::mutex hold_lock;  // guards what follows, and the grabs they stand for
bool window_grab = false;        // the game holds the pointer in its window
bool stopped_by_terminal = false;
bool library_full_screen = false;  // the library holds keyboard and pointer itself
int grab_wait = 0;                 // main thread: looks at the input before the next try

// Ours when the window manager gave the focus to the window or its picture.
bool window_has_focus(Display *d)
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    return focus != None && (focus == managed_window() || focus == _xwin.window);
}

void start_counting()
{
    const std::lock_guard hold(aim_lock);
    aim.start(page_width(), page_height());
}

void stop_counting()
{
    const std::lock_guard hold(aim_lock);
    aim.stop();
}

constexpr unsigned int GRAB_EVENTS = PointerMotionMask | ButtonPressMask | ButtonReleaseMask;

// Confined to the picture's window, so that no flick carries it out.
void hold_pointer()
{
    Display *d = _xwin.display;
    {
        const std::lock_guard hold(hold_lock);
        if (window_grab || stopped_by_terminal || !on_x11() || _xwin.window == None || !window_has_focus(d))
            return;
        window_grab = XGrabPointer(d, _xwin.window, True, GRAB_EVENTS, GrabModeAsync, GrabModeAsync,
                                   _xwin.window, None, CurrentTime) == GrabSuccess;
        if (!window_grab)
            return;
        start_counting();
    }
    warp_if_due(d);
}

void let_go_of_pointer()
{
    const std::lock_guard hold(hold_lock);
    if (!window_grab)
        return;
    stop_counting();
    XUngrabPointer(_xwin.display, CurrentTime);
    XFlush(_xwin.display);
    window_grab = false;
}

// The library's own full screen grabbed both when its mode was set; Ctrl-Z hands
// them back, and they are taken again as it took them.
void grab_as_the_library_did(Display *d)
{
    XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XGrabPointer(d, _xwin.window, False, GRAB_EVENTS, GrabModeAsync, GrabModeAsync, _xwin.window, None,
                 CurrentTime);
    XFlush(d);
}

// ======== the pointer's thread ========
// It waits on the X connection and reads what the server sends as it comes, so that
// the warp back to the middle follows a motion within a fraction of a millisecond.
// Pings and the other events it reads wait for the game's own looks.

int wake_fd = -1;
std::atomic<bool> reader_running{false};
std::atomic<bool> reader_stopping{false};
std::atomic<bool> terminal_stop{false};
// Never destroyed: the process may end on any thread, the reader still running.
std::thread *reader = nullptr;

void wake_the_reader()
{
    if (wake_fd < 0)
        return;
    const uint64_t one = 1;
    ssize_t ignored = write(wake_fd, &one, sizeof one);
    (void)ignored;
}

void on_terminal_stop(int)
{
    const int saved = errno;
    terminal_stop.store(true);
    wake_the_reader();
    errno = saved;
}

void catch_terminal_stop()
{
    struct sigaction action = {};
    action.sa_handler = on_terminal_stop;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTSTP, &action, nullptr);
}

// The grabs go before the game stops, and come back once it is continued: the
// library's full screen takes them again at once, a window at play's next look.
void stop_as_the_terminal_asks(Display *d)
{
    {
        const std::lock_guard hold(hold_lock);
        stopped_by_terminal = true;
        // The pointer moves freely while the game is stopped: play counts again
        // from its next warp.
        stop_counting();
        if (window_grab) {
            XUngrabPointer(d, CurrentTime);
            window_grab = false;
        }
        if (library_full_screen) {
            XUngrabPointer(d, CurrentTime);
            XUngrabKeyboard(d, CurrentTime);
        }
        XSync(d, False);
    }
    log_msg(LOG_INFO, "Stopped from the terminal: the pointer and the keyboard are the desktop's");
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    catch_terminal_stop();
    const std::lock_guard hold(hold_lock);
    stopped_by_terminal = false;
    if (library_full_screen)
        grab_as_the_library_did(d);
}

void drain_wakes()
{
    uint64_t count = 0;
    ssize_t ignored = read(wake_fd, &count, sizeof count);
    (void)ignored;
}

void read_as_the_server_writes()
{
    Display *d = _xwin.display;
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_fd, POLLIN, 0}};
    while (!reader_stopping.load()) {
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN)
            drain_wakes();
        if (reader_stopping.load())
            break;
        if (terminal_stop.exchange(false))
            stop_as_the_terminal_asks(d);
        if (XEventsQueued(d, QueuedAfterReading) > 0)
            input_arrived();
        warp_if_due(d);
    }
}

}  // namespace

void watch_the_pointer()
{
    if (!on_x11() || reader_running.load())
        return;
    library_full_screen = !in_a_window();
    Display *d = _xwin.display;
    XLockDisplay(d);
    if (make_motion == nullptr)
        make_motion = XESetWireToEvent(d, MotionNotify, take_motion);
    XUnlockDisplay(d);
    wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0)
        return;
    reader_stopping.store(false);
    // Where no thread can be made (a limit on the user's processes) the warps are
    // made at the game's looks at the input, and Ctrl-Z stops the game as it is.
    try {
        reader = new std::thread(read_as_the_server_writes);
    } catch (const std::system_error &) {
        log_msg(LOG_INFO, "No thread to follow the pointer: it is taken back at the game's looks alone");
        return;
    }
    reader_running.store(true);
    catch_terminal_stop();
    // Functions given to atexit run in the reverse order: this one before the
    // library's shutdown closes the connection the thread waits on.
    atexit(stop_watching_the_pointer);
    run_before_library_exit(stop_watching_the_pointer);
}

void stop_watching_the_pointer()
{
    if (!reader_running.exchange(false))
        return;
    signal(SIGTSTP, SIG_DFL);
    reader_stopping.store(true);
    wake_the_reader();
    if (reader->get_id() == std::this_thread::get_id())
        reader->detach();
    else
        reader->join();
}

void free_the_pointer()
{
    stop_counting();
    if (!in_a_window())
        return;
    let_go_of_pointer();
    // The library's system pointer, drawn by the X server. When the library has
    // none it would draw its own into the screen from its timer, over the game's
    // frames: the pointer then stays hidden.
    enable_hardware_cursor();
    select_mouse_cursor(MOUSE_CURSOR_ARROW);
    show_mouse(screen);
    if (!(gfx_capabilities & GFX_SYSTEM_CURSOR)) {
        show_mouse(nullptr);
        disable_hardware_cursor();
    }
}

void take_the_pointer()
{
    if (!on_x11() || gfx_driver == nullptr)
        return;
    if (!in_a_window()) {
        start_counting();
        warp_if_due(_xwin.display);
        return;
    }
    // Hidden in play: the crosshair stands for it.
    show_mouse(nullptr);
    disable_hardware_cursor();
    hold_pointer();
}

void keep_the_pointer()
{
    if (!on_x11() || gfx_driver == nullptr)
        return;
    // Without the pointer's thread the warps are made here.
    if (!reader_running.load())
        warp_if_due(_xwin.display);
    if (!in_a_window()) {
        bool counting = false;
        {
            const std::lock_guard hold(aim_lock);
            counting = aim.on();
        }
        if (!counting)
            take_the_pointer();
        return;
    }
    // A try is a round trip to the X server: a few a second are enough.
    constexpr int LOOKS_BETWEEN_TRIES = 10;
    bool held = false;
    {
        const std::lock_guard hold(hold_lock);
        held = window_grab;
    }
    if (held || grab_wait-- > 0)
        return;
    grab_wait = LOOKS_BETWEEN_TRIES;
    hold_pointer();
}

void add_held_motion(int &dx, int &dy)
{
    const std::lock_guard hold(aim_lock);
    aim.take(dx, dy);
}
