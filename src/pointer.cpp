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
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

// Xlib's hook on events as they are read; its header defines min and max as macros.
#include <X11/Xlibint.h>
#undef min
#undef max
#include <X11/extensions/XInput2.h>

// ======== the count of the motion ========

void aim_count::start(int w, int h, bool warps)
{
    // Motion counted before a screen and not yet taken is play's all the same.
    const int dx = dx_, dy = dy_;
    *this = aim_count{};
    dx_ = dx;
    dy_ = dy;
    on_ = true;
    w_ = w;
    h_ = h;
    warps_ = warps;
    first_warp_ = warps;
}

void aim_count::stop()
{
    on_ = false;
    first_warp_ = false;
    placing_ = false;
    known_ = false;
}

void aim_count::motion(int x, int y, int root_x, int root_y, unsigned long serial, unsigned long time)
{
    if (!on_)
        return;
    if (placing_ && serial >= place_serial_) {
        last_x_ = place_x_;
        last_y_ = place_y_;
        known_ = true;
        placing_ = false;
    }
    const bool xtest_moved = xtest_waits_ && time == xtest_time_;
    xtest_waits_ = false;
    const bool moved_by = xtest_moved && !put_at_the_point(root_x, root_y);
    root_known_ = true;
    last_root_x_ = root_x;
    last_root_y_ = root_y;
    if (moved_by) {
        event_waiting_ = false;
        count_whole(xtest_a_, xtest_b_);
        last_x_ = x;
        last_y_ = y;
        known_ = true;
        return;
    }
    const bool a_mouses = reports_waiting_ > 0 && close_in_time(time, report_time_);
    if (a_mouses)
        reports_waiting_--;
    else
        reports_waiting_ = 0;
    event_waiting_ = false;
    // Until a warp or a look at the pointer is seen, where it stood is not known.
    if (!known_)
        return;
    if (!a_mouses) {
        dx_ += x - last_x_;
        dy_ += y - last_y_;
        event_waiting_ = true;
        event_dx_ = x - last_x_;
        event_dy_ = y - last_y_;
        event_time_ = time;
    }
    last_x_ = x;
    last_y_ = y;
}

bool aim_count::close_in_time(unsigned long a, unsigned long b)
{
    // The same motion's report and event may be made a few milliseconds apart, and
    // the event first: an X server in a compositor takes them from two streams.
    constexpr unsigned long SAME_MOTION_MS = 20;
    return (a > b ? a - b : b - a) <= SAME_MOTION_MS;
}

bool aim_count::put_at_the_point(int root_x, int root_y) const
{
    // Where the window's confinement stopped it, the pointer stands nearer the
    // place it was sent to: the point itself, or as far from its last place as
    // the numbers say.
    const auto apart = [root_x, root_y](double x, double y) { return std::hypot(x - root_x, y - root_y); };
    const double from_the_point = apart(xtest_a_, xtest_b_);
    if (!root_known_)
        return from_the_point == 0;
    return from_the_point < apart(last_root_x_ + xtest_a_, last_root_y_ + xtest_b_);
}

namespace {

// Whole pixels go to the count; what is short of one waits for the next motion.
int whole_pixels(double &part, double more)
{
    const double sum = part + more;
    const double whole = std::trunc(sum);
    part = sum - whole;
    return static_cast<int>(whole);
}

}  // namespace

void aim_count::mouse_motion(double dx, double dy, unsigned long time)
{
    if (!on_)
        return;
    count_whole(dx, dy);
    // Its pointer event, counted already by position, is the same motion.
    if (event_waiting_ && close_in_time(time, event_time_)) {
        dx_ -= event_dx_;
        dy_ -= event_dy_;
        event_waiting_ = false;
        return;
    }
    reports_waiting_++;
    report_time_ = time;
}

void aim_count::count_whole(double dx, double dy)
{
    // A report no mouse could make (a device's fault) is dropped whole.
    constexpr double FURTHEST_REPORT = 1 << 20;
    if (!(std::abs(dx) < FURTHEST_REPORT && std::abs(dy) < FURTHEST_REPORT))
        return;
    dx_ += whole_pixels(part_x_, dx);
    dy_ += whole_pixels(part_y_, dy);
}

void aim_count::xtest_motion(double a, double b, unsigned long time)
{
    if (!on_)
        return;
    xtest_waits_ = true;
    xtest_a_ = a;
    xtest_b_ = b;
    xtest_time_ = time;
}

void aim_count::placed(int x, int y, unsigned long serial)
{
    placing_ = true;
    place_serial_ = serial;
    place_x_ = x;
    place_y_ = y;
}

void aim_count::found_at(int x, int y, unsigned long serial)
{
    if (on_)
        placed(x, y, serial);
}

bool aim_count::warp_due() const
{
    if (!on_ || !warps_ || placing_)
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
    first_warp_ = false;
    placed(middle_x(), middle_y(), serial);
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
        aim.motion(made->xmotion.x, made->xmotion.y, made->xmotion.x_root, made->xmotion.y_root,
                   made->xmotion.serial, made->xmotion.time);
        due = aim.warp_due();
    }
    // Read elsewhere: the pointer's thread makes the warp.
    if (due)
        wake_the_reader();
    return False;
}

// ======== a mouse's own motion ========
// XInput2 (2.1 and later) sends the raw motion selected on the root window also
// while a grab holds the pointer, and reports what the device moved, not where the
// pointer ended: a flick counts whole, however fast, wherever the pointer stands.
// Only mice count so: the raw motion of a tablet or of a virtual machine's pointer
// gives positions on the device; XTEST's gives what it was asked, a move by an
// amount or to a point.

int xinput_opcode = -1;
using cookie_maker = Bool (*)(Display *, XGenericEventCookie *, xEvent *);
cookie_maker make_cookie = nullptr;

// The pointer devices that report motion rather than positions, and XTEST's;
// guarded by `aim_lock`, read as the events are made.
constexpr int MOST_MICE = 32;
std::array<int, MOST_MICE> mice{};
int mouse_count = 0;
int xtest_pointer = -1;

bool is_a_mouse(int device)
{
    for (int i = 0; i < mouse_count; i++)
        if (mice[i] == device)
            return true;
    return false;
}

bool moves_relatively(const XIDeviceInfo &device)
{
    int relative_axes = 0;
    for (int i = 0; i < device.num_classes; i++) {
        if (device.classes[i]->type != XIValuatorClass)
            continue;
        const auto *axis = reinterpret_cast<const XIValuatorClassInfo *>(device.classes[i]);
        if ((axis->number == 0 || axis->number == 1) && axis->mode == XIModeRelative)
            relative_axes++;
    }
    return relative_axes == 2;
}

bool made_by_xtest(Display *d, int device)
{
    const Atom xtest = XInternAtom(d, "XTEST Device", True);
    if (xtest == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char *data = nullptr;
    const bool has = XIGetProperty(d, device, xtest, 0, 1, False, AnyPropertyType, &type, &format, &items, &left,
                                   &data) == Success &&
                     type != None;
    if (data != nullptr)
        XFree(data);
    return has;
}

// The devices are looked at again each time the pointer is taken: a mouse plugged
// in while the game runs counts from its next hold.
void find_the_mice(Display *d)
{
    if (xinput_opcode < 0)
        return;
    int n = 0;
    XIDeviceInfo *devices = XIQueryDevice(d, XIAllDevices, &n);
    std::array<int, MOST_MICE> found{};
    int count = 0, xtest = -1;
    for (int i = 0; i < n; i++) {
        if (devices[i].use != XISlavePointer || !moves_relatively(devices[i]))
            continue;
        if (made_by_xtest(d, devices[i].deviceid))
            xtest = devices[i].deviceid;
        else if (count < MOST_MICE)
            found[count++] = devices[i].deviceid;
    }
    XIFreeDeviceInfo(devices);
    const std::lock_guard hold(aim_lock);
    mice = found;
    mouse_count = count;
    xtest_pointer = xtest;
}

// The first two axes' values, from the mask of those the event carries.
bool across_and_down(const XIRawEvent &raw, double &dx, double &dy)
{
    const double *value = raw.valuators.values;
    bool has_x = false, has_y = false;
    dx = dy = 0;
    for (int axis = 0; axis < raw.valuators.mask_len * 8 && axis < 2; axis++) {
        if (!XIMaskIsSet(raw.valuators.mask, axis))
            continue;
        (axis == 0 ? dx : dy) = *value++;
        (axis == 0 ? has_x : has_y) = true;
    }
    return has_x || has_y;
}

// Xlib's cookie for the event is made as before and queued, where the library's
// pass drops it unread.
Bool take_raw_motion(Display *d, XGenericEventCookie *cookie, xEvent *wire)
{
    if (make_cookie == nullptr)
        return False;
    const Bool made = make_cookie(d, cookie, wire);
    if (!made || cookie->evtype != XI_RawMotion || cookie->data == nullptr)
        return made;
    const auto &raw = *static_cast<const XIRawEvent *>(cookie->data);
    double dx = 0, dy = 0;
    if (!across_and_down(raw, dx, dy))
        return made;
    const std::lock_guard hold(aim_lock);
    if (is_a_mouse(raw.sourceid))
        aim.mouse_motion(dx, dy, raw.time);
    else if (raw.sourceid == xtest_pointer)
        aim.xtest_motion(dx, dy, raw.time);
    return made;
}

// On a server without XInput 2.1 every motion counts from the pointer's positions.
void read_the_mice(Display *d)
{
    int event = 0, error = 0;
    if (!XQueryExtension(d, "XInputExtension", &xinput_opcode, &event, &error)) {
        xinput_opcode = -1;
        return;
    }
    int major = 2, minor = 2;
    if (XIQueryVersion(d, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
        xinput_opcode = -1;
        return;
    }
    XLockDisplay(d);
    if (make_cookie == nullptr)
        make_cookie = XESetWireToEventCookie(d, xinput_opcode, take_raw_motion);
    XUnlockDisplay(d);
    std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
    XISetMask(bits.data(), XI_RawMotion);
    XIEventMask mask = {XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
    XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
    find_the_mice(d);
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

// With the display locked, so that the look's request gets the number recorded.
void find_the_pointer(Display *d)
{
    XLockDisplay(d);
    const unsigned long serial = NextRequest(d);
    Window root = None, child = None;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned int buttons = 0;
    if (XQueryPointer(d, _xwin.window, &root, &child, &root_x, &root_y, &x, &y, &buttons)) {
        const std::lock_guard hold(aim_lock);
        aim.found_at(x, y, serial);
    }
    XUnlockDisplay(d);
}

void start_counting()
{
    Display *d = _xwin.display;
    find_the_mice(d);
    const bool warps = xinput_opcode < 0;
    {
        const std::lock_guard hold(aim_lock);
        aim.start(page_width(), page_height(), warps);
    }
    if (!warps)
        find_the_pointer(d);
}

void stop_counting()
{
    const std::lock_guard hold(aim_lock);
    aim.stop();
}

constexpr unsigned int GRAB_EVENTS = PointerMotionMask | ButtonPressMask | ButtonReleaseMask;

// Confined to the picture's window, so that no flick carries it out. Made on the
// root window: the server then sends a mouse's raw motion to the game once, through
// the grab, where a grab made on any other window gets it a second time from the
// root's selection. Within the window its events come to the window as before.
bool grab_from_the_root(Display *d)
{
    return XGrabPointer(d, DefaultRootWindow(d), True, GRAB_EVENTS, GrabModeAsync, GrabModeAsync, _xwin.window,
                        None, CurrentTime) == GrabSuccess;
}

void hold_pointer()
{
    Display *d = _xwin.display;
    {
        const std::lock_guard hold(hold_lock);
        if (window_grab || stopped_by_terminal || !on_x11() || _xwin.window == None || !window_has_focus(d))
            return;
        window_grab = grab_from_the_root(d);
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

// The library's own full screen grabbed both when its mode was set, the pointer on
// its window; play holds the pointer from the root instead, and Ctrl-Z hands both
// back until they are taken again.
void grab_as_the_library_did(Display *d)
{
    XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    grab_from_the_root(d);
    XFlush(d);
}

void hold_in_the_library_full_screen(Display *d)
{
    const std::lock_guard hold(hold_lock);
    if (!stopped_by_terminal)
        grab_from_the_root(d);
}

// ======== the pointer's thread ========
// It waits on the X connection and reads what the server sends as it comes, so that
// a warp back to the middle follows a motion within a fraction of a millisecond.
// Pings and the other events it reads wait for the game's own looks.

wake_line reader_wake;
std::atomic<bool> reader_running{false};
std::atomic<bool> reader_stopping{false};
std::atomic<bool> terminal_stop{false};
// Never destroyed: the process may end on any thread, the reader still running.
std::thread *reader = nullptr;

void wake_the_reader()
{
    reader_wake.give();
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
        // from its next hold.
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

Bool no_event(Display *, XEvent *, XPointer)
{
    return False;
}

// Moves all the server has written into Xlib's queue, and whether the queue
// holds anything. XEventsQueued reads nothing while events wait in the queue, so
// the connection would stay readable until the game's next look and the wait on
// it would return at once, over and over; a search for an event that never
// matches reads in any case.
bool read_into_the_queue(Display *d)
{
    XEvent unused;
    XCheckIfEvent(d, &unused, no_event, nullptr);
    return XEventsQueued(d, QueuedAlready) > 0;
}

// Bytes the server has written that nobody has read yet.
int unread_bytes(int fd)
{
    int bytes = 0;
    return ioctl(fd, FIONREAD, &bytes) == 0 ? bytes : 0;
}

void read_as_the_server_writes()
{
    Display *d = _xwin.display;
    const int x_fd = ConnectionNumber(d);
    pollfd fds[2] = {{x_fd, POLLIN, 0}, {reader_wake.fd(), POLLIN, 0}};
    constexpr int MOMENT_MS = 1;
    while (!reader_stopping.load()) {
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN)
            reader_wake.take();
        if (reader_stopping.load())
            break;
        if (terminal_stop.exchange(false))
            stop_as_the_terminal_asks(d);
        if (read_into_the_queue(d))
            input_arrived();
        warp_if_due(d);
        // Bytes left unread belong to the game's thread, which is waiting for a
        // reply and reads them itself; until it has, the connection stays
        // readable, so this thread waits a moment rather than turn round and
        // round on it, taking the processor the game's thread needs to read.
        if (unread_bytes(x_fd) > 0)
            poll(&fds[1], 1, MOMENT_MS);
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
    read_the_mice(d);
    if (!reader_wake.open())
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
    // Named for top -H and the debugger, beside the library's own threads.
    pthread_setname_np(reader->native_handle(), X_READER_THREAD);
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
    // Drawn by the X server alone. The library's own pointer would be drawn into
    // the screen from its 10 ms timer, over the game's frames: where the server has
    // no system pointer to give, the pointer stays hidden.
    if (show_os_cursor(MOUSE_CURSOR_ARROW) != 0)
        show_os_cursor(MOUSE_CURSOR_NONE);
}

void take_the_pointer()
{
    if (!on_x11() || gfx_driver == nullptr)
        return;
    if (!in_a_window()) {
        hold_in_the_library_full_screen(_xwin.display);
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
