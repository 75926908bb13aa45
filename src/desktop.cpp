// desktop.cpp - the game as a guest on the player's desktop: the screen it asks for,
// its name, icon and process in a window, the close button and the window manager's
// pings, the focus, and the pointer: held and read for the aim in play, free while
// a screen waits.
#include "desktop.h"

#include "gvx.h"
#include "logfac.h"
#include "showing.h"
#include "xlink.h"

#include <xalleg.h>

#include <X11/Xatom.h>
#include <unistd.h>
#include <X11/extensions/Xinerama.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

// Xlib's hook on events as they are read; its header defines min and max as macros.
#include <X11/Xlibint.h>
#undef min
#undef max

// The library's own lock of its X state, as its drawing takes it (XLOCK and
// XUNLOCK in functions; the macros themselves step a volatile count, which C++20
// deprecates). Exported by the library, declared in none of its headers.
extern "C" void _xwin_lock(BITMAP *);
extern "C" void _xwin_unlock(BITMAP *);

int screen_request = GFX_AUTODETECT;
int scale_request = 0;

namespace {

// The name and class a desktop groups the window by, as the menu entry's
// StartupWMClass names them.
constexpr const char *WINDOW_NAME = "gvx";
constexpr const char *WINDOW_CLASS = "Gvx";

// Written by the library's input thread, read by the game's.
std::atomic<bool> focus_lost{false};
std::atomic<bool> close_requested{false};
bool close_logged = false;  // main thread only

bool in_a_window()
{
    return gfx_driver != nullptr && is_windowed_mode();
}

// The library names its window with the old title property alone, in the locale's
// encoding; desktops that show titles in UTF-8 read this one.
void set_utf8_title(const char *title)
{
    if (!on_x11() || _xwin.wm_window == None)
        return;
    Display *d = _xwin.display;
    XChangeProperty(d, _xwin.wm_window, XInternAtom(d, "_NET_WM_NAME", False),
                    XInternAtom(d, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(title), static_cast<int>(strlen(title)));
    XFlush(d);
}

// ---- what desktops read of the window ----

std::span<const uint32_t> desktop_icon;  // given before the library starts

// Interned before the library's input thread is handed the ping answer, which reads
// them there.
Atom wm_protocols = None;
Atom net_wm_ping = None;

void set_cardinals(Display *d, const char *property, const unsigned long *values, size_t count)
{
    XChangeProperty(d, _xwin.wm_window, XInternAtom(d, property, False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char *>(values),
                    static_cast<int>(count));
}

// The machine and the process: a window manager that finds the window hung may
// offer to end the game, which only the two together let it do.
void set_process(Display *d)
{
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) != 0)
        return;
    char *names[] = {host};
    XTextProperty text;
    if (XStringListToTextProperty(names, 1, &text) == 0)
        return;
    XSetWMClientMachine(d, _xwin.wm_window, &text);
    XFree(text.value);
    const unsigned long pid = static_cast<unsigned long>(getpid());
    set_cardinals(d, "_NET_WM_PID", &pid, 1);
}

// Task bars and docks read the icon here, in the size they need, rather than the
// one picture the library hands over.
void set_icon(Display *d)
{
    if (desktop_icon.empty())
        return;
    // Xlib takes a property's 32-bit items as longs.
    const std::vector<unsigned long> values(desktop_icon.begin(), desktop_icon.end());
    set_cardinals(d, "_NET_WM_ICON", values.data(), values.size());
}

// The library's protocols stay, with the ping beside them.
void add_ping_protocol(Display *d)
{
    std::vector<Atom> protocols;
    Atom *listed = nullptr;
    int count = 0;
    if (XGetWMProtocols(d, _xwin.wm_window, &listed, &count) != 0) {
        protocols.assign(listed, listed + count);
        XFree(listed);
    }
    if (std::find(protocols.begin(), protocols.end(), net_wm_ping) == protocols.end())
        protocols.push_back(net_wm_ping);
    XSetWMProtocols(d, _xwin.wm_window, protocols.data(), static_cast<int>(protocols.size()));
}

bool is_ping(const XEvent &event)
{
    return event.type == ClientMessage && event.xclient.message_type == wm_protocols &&
           event.xclient.format == 32 && static_cast<Atom>(event.xclient.data.l[0]) == net_wm_ping;
}

// The window manager asks whether the game still answers; the answer is its own
// message, sent back to the root window.
void answer_ping(Display *d, XEvent ping)
{
    const Window root = DefaultRootWindow(d);
    ping.xclient.window = root;
    XSendEvent(d, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &ping);
}

// ---- what the game reads of the events before the library does ----

// Xlib turns each event read off the connection into its record on whichever
// thread happens to read (the library's pass, a reply the game's thread waits for).
// The library's pass drops every client message but the close request, and warps
// the pointer on only some of the motions, so pings and the aim's motions are taken
// out here, as they are read, and acted on at the library's next pass.
using event_maker = Bool (*)(Display *, XEvent *, xEvent *);
event_maker make_client_message = nullptr;
event_maker make_motion = nullptr;

std::mutex taken_lock;  // guards what follows, up to the aim
std::vector<XEvent> pings_to_answer;

// While play holds the pointer: the motion since the last pass, and where the
// pointer stands, which the warps back to the middle of the window reset.
struct held_aim {
    bool on = false;
    bool known = false;  // last_x, last_y are where the pointer stands
    int last_x = 0, last_y = 0;
    int dx = 0, dy = 0;                 // px, since the last pass
    bool stray = false;                 // the pointer is far enough out to take back
    bool warping = false;               // a warp was sent, not yet seen
    unsigned long warp_serial = 0;      // the warp's request
};
held_aim aim;

Bool take_ping(Display *d, XEvent *made, xEvent *wire)
{
    if (make_client_message(d, made, wire) == False)
        return False;
    if (!is_ping(*made))
        return True;
    const std::lock_guard hold(taken_lock);
    pings_to_answer.push_back(*made);
    return False;
}

// The pointer counts as strayed a quarter of the window from its middle: far enough
// that warps stay rare, near enough that no flick reaches an edge before it.
bool strays(int x, int y)
{
    return std::abs(2 * x - _xwin.window_width) > _xwin.window_width / 2 ||
           std::abs(2 * y - _xwin.window_height) > _xwin.window_height / 2;
}

void follow_motion(const XMotionEvent &m)
{
    // Every event generated after the server made the warp carries its request's
    // number or a later one: from then on the pointer moved from the middle.
    if (aim.warping && m.serial >= aim.warp_serial) {
        aim.last_x = _xwin.window_width / 2;
        aim.last_y = _xwin.window_height / 2;
        aim.known = true;
        aim.warping = false;
    }
    if (aim.known) {
        aim.dx += m.x - aim.last_x;
        aim.dy += m.y - aim.last_y;
    }
    aim.last_x = m.x;
    aim.last_y = m.y;
    aim.known = true;
    aim.stray = strays(m.x, m.y);
}

Bool take_motion(Display *d, XEvent *made, xEvent *wire)
{
    if (make_motion(d, made, wire) == False)
        return False;
    if (made->xmotion.window != _xwin.window)
        return True;
    const std::lock_guard hold(taken_lock);
    if (!aim.on)
        return True;
    follow_motion(made->xmotion);
    return False;
}

void take_events_as_read(Display *d)
{
    if (make_client_message == nullptr)
        make_client_message = XESetWireToEvent(d, ClientMessage, take_ping);
    if (make_motion == nullptr)
        make_motion = XESetWireToEvent(d, MotionNotify, take_motion);
}

void answer_pings(Display *d)
{
    std::vector<XEvent> pings;
    {
        const std::lock_guard hold(taken_lock);
        pings.swap(pings_to_answer);
    }
    for (const XEvent &ping : pings)
        answer_ping(d, ping);
}

// With the display locked, so that the warp's request number is the one recorded.
void warp_to_middle(Display *d)
{
    XWarpPointer(d, None, _xwin.window, 0, 0, 0, 0, _xwin.window_width / 2, _xwin.window_height / 2);
}

// The motion goes to the library's mouse driver as its own pass would hand it, and
// a strayed pointer is taken back to the middle of the window.
void pass_on_the_aim(Display *d)
{
    XLockDisplay(d);
    int dx = 0, dy = 0;
    bool warp = false;
    {
        const std::lock_guard hold(taken_lock);
        std::swap(dx, aim.dx);
        std::swap(dy, aim.dy);
        warp = aim.on && aim.stray && !aim.warping;
        if (warp) {
            aim.warping = true;
            aim.stray = false;
            aim.warp_serial = NextRequest(d);
        }
    }
    if (warp)
        warp_to_middle(d);
    XUnlockDisplay(d);
    if ((dx != 0 || dy != 0) && _xwin_mouse_interrupt != nullptr)
        _xwin_mouse_interrupt(dx, dy, 0, 0, _mouse_b);
}

// Runs on the library's input thread, with its lock held, in place of its own pass
// over the X events; the thread runs whatever the game's own thread does, so a ping
// is answered on every screen.
void handle_input_and_pings()
{
    Display *d = _xwin.display;
    if (d != nullptr) {
        answer_pings(d);
        pass_on_the_aim(d);
    }
    _xwin_private_handle_input();
}

// The aim's motions are the game's own from here until let go: the first warp
// puts the pointer in the middle of the window.
void take_the_aim()
{
    Display *d = _xwin.display;
    XLockDisplay(d);
    {
        const std::lock_guard hold(taken_lock);
        aim = held_aim{};
        aim.on = true;
        aim.warping = true;
        aim.warp_serial = NextRequest(d);
    }
    warp_to_middle(d);
    XUnlockDisplay(d);
}

void let_go_of_the_aim()
{
    const std::lock_guard hold(taken_lock);
    aim.on = false;
}

// Holds the library's X lock for its lifetime: the library's input thread reads
// events and warps the pointer under it.
struct x_lock {
    x_lock() { _xwin_lock(nullptr); }
    ~x_lock() { _xwin_unlock(nullptr); }
    x_lock(const x_lock &) = delete;
    x_lock &operator=(const x_lock &) = delete;
};

// ---- the desktop's size ----

struct area {
    int x, y, w, h;  // px
};

area whole_screen()
{
    return {0, 0, DisplayWidth(_xwin.display, _xwin.screen), DisplayHeight(_xwin.display, _xwin.screen)};
}

bool holds(const area &a, int x, int y)
{
    return x >= a.x && x < a.x + a.w && y >= a.y && y < a.y + a.h;
}

area overlap(const area &a, const area &b)
{
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// The monitor the game starts on: the one under the pointer, where the player
// is looking; the whole screen where the server tells of no monitors.
area starting_monitor()
{
    Display *d = _xwin.display;
    Window root_back, child;
    int x = 0, y = 0, wx, wy;
    unsigned int buttons;
    XQueryPointer(d, DefaultRootWindow(d), &root_back, &child, &x, &y, &wx, &wy, &buttons);
    int count = 0;
    XineramaScreenInfo *monitors = XineramaIsActive(d) ? XineramaQueryScreens(d, &count) : nullptr;
    area chosen = whole_screen();
    for (int i = 0; i < count; i++) {
        const area m = {monitors[i].x_org, monitors[i].y_org, monitors[i].width, monitors[i].height};
        if (i == 0 || holds(m, x, y))
            chosen = m;
        if (holds(m, x, y))
            break;
    }
    if (monitors != nullptr)
        XFree(monitors);
    return chosen;
}

// What the window manager leaves for windows (the screen less its panels), on
// the monitor the game starts on; the whole monitor without a window manager.
area work_area(const area &monitor)
{
    Display *d = _xwin.display;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char *data = nullptr;
    constexpr long ONE_DESKTOP = 4;  // x, y, width, height
    const int got = XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False), 0,
                                       ONE_DESKTOP, False, XA_CARDINAL, &type, &format, &count, &left, &data);
    area work = monitor;
    if (got == Success && type == XA_CARDINAL && format == 32 && count == ONE_DESKTOP) {
        const auto *v = reinterpret_cast<const long *>(data);
        work = overlap(monitor, {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                                 static_cast<int>(v[3])});
    }
    if (data != nullptr)
        XFree(data);
    return work;
}

// ---- the full screen as a window ----

bool full_screen_asked = false;  // the window carries the full-screen request

Atom atom(const char *name)
{
    return XInternAtom(_xwin.display, name, False);
}

// Set on the window before the library maps it, so that the window manager
// shows it full screen from the first: no frame, over the monitor it stands on.
void ask_full_screen(const area &monitor)
{
    Display *d = _xwin.display;
    const Window w = _xwin.wm_window;
    const Atom full = atom("_NET_WM_STATE_FULLSCREEN");
    XChangeProperty(d, w, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&full), 1);
    // For a window manager that knows no full-screen state: no frame at least.
    constexpr long DECORATIONS_FIELD = 2;
    const long no_decorations[5] = {DECORATIONS_FIELD, 0, 0, 0, 0};
    const Atom motif = atom("_MOTIF_WM_HINTS");
    XChangeProperty(d, w, motif, motif, 32, PropModeReplace, reinterpret_cast<const unsigned char *>(no_decorations),
                    5);
    XMoveWindow(d, w, monitor.x, monitor.y);
    XFlush(d);
    full_screen_asked = true;
}

// Once the window is shown: asked again as a running window asks, for a window
// manager that started after the window was made.
void repeat_full_screen_request()
{
    Display *d = _xwin.display;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = _xwin.wm_window;
    e.xclient.message_type = atom("_NET_WM_STATE");
    e.xclient.format = 32;
    constexpr long ADD = 1, FROM_AN_APPLICATION = 1;
    e.xclient.data.l[0] = ADD;
    e.xclient.data.l[1] = static_cast<long>(atom("_NET_WM_STATE_FULLSCREEN"));
    e.xclient.data.l[3] = FROM_AN_APPLICATION;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(d);
}

// ---- the pointer held in the window ----

bool pointer_held = false;  // main thread only
int grab_wait = 0;          // looks at the input before the next try

// Ours when the window manager gave the focus to the window or its picture.
bool window_has_focus()
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(_xwin.display, &focus, &revert);
    return focus != None && (focus == _xwin.wm_window || focus == _xwin.window);
}

// The pointer confined to the picture's window, so that no flick carries it out, and
// its motions read for the aim.
void hold_pointer()
{
    if (pointer_held || !on_x11() || _xwin.window == None)
        return;
    const x_lock lock;
    if (window_has_focus())
        pointer_held = XGrabPointer(_xwin.display, _xwin.window, True,
                                    PointerMotionMask | ButtonPressMask | ButtonReleaseMask, GrabModeAsync,
                                    GrabModeAsync, _xwin.window, None, CurrentTime) == GrabSuccess;
    if (pointer_held)
        take_the_aim();
}

void let_go_of_pointer()
{
    if (!pointer_held)
        return;
    {
        const x_lock lock;
        let_go_of_the_aim();
        XUngrabPointer(_xwin.display, CurrentTime);
        XFlush(_xwin.display);
    }
    pointer_held = false;
}

}  // namespace

const char *screen_request_name(int driver)
{
    switch (driver) {
    case GFX_AUTODETECT_WINDOWED: return "GFX_AUTODETECT_WINDOWED";
    case GFX_AUTODETECT_FULLSCREEN: return "GFX_AUTODETECT_FULLSCREEN";
    default: return "GFX_AUTODETECT";
    }
}

void name_the_window()
{
    // Before the library's set-up this only stores the names, and the window the
    // set-up makes carries them; afterwards the library would hand them to an inner
    // window that no window manager looks at.
    xwin_set_window_name(WINDOW_NAME, WINDOW_CLASS);
}

void use_desktop_icon(std::span<const uint32_t> icon)
{
    desktop_icon = icon;
}

void describe_the_window()
{
    if (!on_x11() || _xwin.wm_window == None)
        return;
    Display *d = _xwin.display;
    wm_protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    net_wm_ping = XInternAtom(d, "_NET_WM_PING", False);
    set_process(d);
    set_icon(d);
    take_events_as_read(d);
    add_ping_protocol(d);
    XFlush(d);
    // Under the library's lock, which its thread holds as it reads the hook: the
    // atoms above are then seen there too. (Only the library's DGA full screen,
    // which shows no managed window, puts a handler of its own here.)
    if (_xwin.mutex != nullptr)
        _unix_lock_mutex(_xwin.mutex);
    _xwin_input_handler = handle_input_and_pings;
    if (_xwin.mutex != nullptr)
        _unix_unlock_mutex(_xwin.mutex);
}

screen_plan plan_the_screen(int frame_w, int frame_h)
{
    const bool full = screen_request == GFX_AUTODETECT_FULLSCREEN;
    if (!full && screen_request != GFX_AUTODETECT_WINDOWED && scale_request == 0)
        return {GFX_AUTODETECT, frame_w, frame_h, 1};
    const bool measured = on_x11();
    area monitor = {0, 0, 0, 0}, work = monitor;
    if (measured) {
        const x_lock lock;
        monitor = starting_monitor();
        work = work_area(monitor);
    }
    if (full && measured) {
        ask_full_screen(monitor);
        const frame_place shown = fit_frame(monitor.w, monitor.h, frame_w, frame_h, scale_request);
        if (scale_request > 0 && shown.w < scale_request * frame_w)
            log_msg(LOG_NOTICE, "Scale %i does not fit the screen of %ix%i, using scale %i", scale_request,
                    monitor.w, monitor.h, shown.w / frame_w);
        return {GFX_AUTODETECT_WINDOWED, monitor.w, monitor.h, scale_request};
    }
    const int scale = window_scale(work.w, work.h, frame_w, frame_h, scale_request);
    if (scale_request > 0 && scale < scale_request)
        log_msg(LOG_NOTICE, "Scale %i does not fit the work area of %ix%i, using scale %i", scale_request, work.w,
                work.h, scale);
    return {GFX_AUTODETECT_WINDOWED, scale * frame_w, scale * frame_h, scale};
}

void forget_full_screen()
{
    if (!full_screen_asked || !on_x11())
        return;
    XDeleteProperty(_xwin.display, _xwin.wm_window, atom("_NET_WM_STATE"));
    XDeleteProperty(_xwin.display, _xwin.wm_window, atom("_MOTIF_WM_HINTS"));
    XFlush(_xwin.display);
    full_screen_asked = false;
}

void watch_the_desktop()
{
    set_utf8_title(WINDOW_TITLE);
    if (full_screen_asked && in_a_window() && on_x11())
        repeat_full_screen_request();
    set_close_button_callback(window_close_button);
    // In full screen the library holds the keyboard and the pointer: the player
    // cannot switch to another window, and only a window loses the focus.
    if (!in_a_window())
        return;
    // The one mode the library offers on X: the program runs on while switched
    // out, and the game pauses itself. Setting it drops any callback, so it comes
    // first.
    set_display_switch_mode(SWITCH_BACKGROUND);
    set_display_switch_callback(SWITCH_OUT, window_switched_out);
}

void window_switched_out()
{
    focus_lost.store(true);
}

void window_close_button()
{
    close_requested.store(true);
}

bool take_focus_loss()
{
    return focus_lost.exchange(false);
}

void forget_focus_loss()
{
    focus_lost.store(false);
}

bool window_closing()
{
    if (!close_requested.load())
        return false;
    if (!close_logged) {
        log_msg(LOG_INFO, "The window manager asked to close the game's window");
        close_logged = true;
    }
    return true;
}

void free_the_pointer()
{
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
    if (!in_a_window())
        return;
    // Without the system pointer the library goes back to warping the pointer to
    // the middle of the window, which the aiming's mickeys need.
    show_mouse(nullptr);
    disable_hardware_cursor();
    hold_pointer();
}

void keep_the_pointer()
{
    // A try is a round trip to the X server: a few a second are enough.
    constexpr int LOOKS_BETWEEN_TRIES = 10;
    if (pointer_held || !in_a_window() || grab_wait-- > 0)
        return;
    grab_wait = LOOKS_BETWEEN_TRIES;
    hold_pointer();
}
