// desktop.cpp - the game as a guest on the player's desktop: what desktops read of
// its window, the window manager's messages, the screen it asks for, and the focus.
#include "desktop.h"

#include "gvx.h"
#include "logfac.h"
#include "pointer.h"
#include "resting.h"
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

int screen_request = GFX_AUTODETECT;
int scale_request = 0;

namespace {

// ======== what desktops read of the window ========

// The name and class a desktop groups the window by, as the menu entry's
// StartupWMClass names them.
constexpr const char *WINDOW_NAME = "gvx";
constexpr const char *WINDOW_CLASS = "Gvx";

std::span<const uint32_t> desktop_icon;  // given before the library starts

// The library names its window with the old title property alone, in the locale's
// encoding; desktops that show titles in UTF-8 read this one.
void set_utf8_title(const char *title)
{
    if (!on_x11() || managed_window() == None)
        return;
    Display *d = _xwin.display;
    XChangeProperty(d, managed_window(), XInternAtom(d, "_NET_WM_NAME", False),
                    XInternAtom(d, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(title), static_cast<int>(strlen(title)));
    XFlush(d);
}

void set_cardinals(Display *d, const char *property, const unsigned long *values, size_t count)
{
    XChangeProperty(d, managed_window(), XInternAtom(d, property, False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(values), static_cast<int>(count));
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
    XSetWMClientMachine(d, managed_window(), &text);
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
void add_ping_protocol(Display *d, Atom ping)
{
    std::vector<Atom> protocols;
    Atom *listed = nullptr;
    int count = 0;
    if (XGetWMProtocols(d, managed_window(), &listed, &count) != 0) {
        protocols.assign(listed, listed + count);
        XFree(listed);
    }
    if (std::find(protocols.begin(), protocols.end(), ping) == protocols.end())
        protocols.push_back(ping);
    XSetWMProtocols(d, managed_window(), protocols.data(), static_cast<int>(protocols.size()));
}

// ======== the window manager's messages ========
// Xlib turns each event read off the connection into its record on whichever
// thread happens to read it. The library's pass would drop every client message but
// one whose first datum is the close request's atom, whatever its type; so they are
// all taken out here as they are read.

protocol_atoms atoms{};

using event_maker = Bool (*)(Display *, XEvent *, xEvent *);
event_maker make_client_message = nullptr;

std::mutex pings_lock;  // guards pings_waiting
std::vector<wm_ping> pings_waiting;

Bool take_client_message(Display *d, XEvent *made, xEvent *wire)
{
    if (make_client_message(d, made, wire) == False)
        return False;
    const XClientMessageEvent &m = made->xclient;
    switch (classify_client_message(m.message_type, m.format, m.data.l[0], atoms)) {
    case client_message::ping: {
        wm_ping ping{m.window, {}};
        std::copy(std::begin(m.data.l), std::end(m.data.l), std::begin(ping.data));
        ping_received(ping);
        break;
    }
    case client_message::close: window_close_button(); break;
    case client_message::other: break;
    }
    return False;
}

// The answer is the ping itself, sent back to the root window.
void send_to_root(const wm_ping &ping)
{
    if (!on_x11())
        return;
    Display *d = _xwin.display;
    const Window root = DefaultRootWindow(d);
    XEvent answer{};
    answer.xclient.type = ClientMessage;
    answer.xclient.window = root;
    answer.xclient.message_type = atoms.wm_protocols;
    answer.xclient.format = 32;
    std::copy(std::begin(ping.data), std::end(ping.data), std::begin(answer.xclient.data.l));
    XSendEvent(d, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &answer);
}

void take_messages_as_read(Display *d)
{
    atoms = {XInternAtom(d, "WM_PROTOCOLS", False), XInternAtom(d, "WM_DELETE_WINDOW", False),
             XInternAtom(d, "_NET_WM_PING", False)};
    // Locked, so that no other thread reads an event before the library's own
    // converter is kept.
    XLockDisplay(d);
    if (make_client_message == nullptr)
        make_client_message = XESetWireToEvent(d, ClientMessage, take_client_message);
    XUnlockDisplay(d);
}

// ======== the focus and the close request ========

// Written by the library's input thread or the message hook, read by the game's.
std::atomic<bool> focus_lost{false};
std::atomic<bool> close_requested{false};
bool close_logged = false;  // main thread only

// ======== the screen's plan ========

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
    const Window w = managed_window();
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
    e.xclient.window = managed_window();
    e.xclient.message_type = atom("_NET_WM_STATE");
    e.xclient.format = 32;
    constexpr long ADD = 1, FROM_AN_APPLICATION = 1;
    e.xclient.data.l[0] = ADD;
    e.xclient.data.l[1] = static_cast<long>(atom("_NET_WM_STATE_FULLSCREEN"));
    e.xclient.data.l[3] = FROM_AN_APPLICATION;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(d);
}

}  // namespace

bool in_a_window()
{
    return gfx_driver != nullptr && is_windowed_mode();
}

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
    if (!on_x11() || managed_window() == None)
        return;
    Display *d = _xwin.display;
    take_messages_as_read(d);
    set_process(d);
    set_icon(d);
    add_ping_protocol(d, atoms.net_wm_ping);
    XFlush(d);
}

client_message classify_client_message(unsigned long type, int format, long first, const protocol_atoms &atoms)
{
    if (type != atoms.wm_protocols || format != 32)
        return client_message::other;
    const auto asked = static_cast<unsigned long>(first);
    if (asked == atoms.net_wm_ping)
        return client_message::ping;
    if (asked == atoms.wm_delete_window)
        return client_message::close;
    return client_message::other;
}

void (*send_ping_answer)(const wm_ping &ping) = send_to_root;

void ping_received(const wm_ping &ping)
{
    const std::lock_guard hold(pings_lock);
    pings_waiting.push_back(ping);
}

void answer_pings()
{
    std::vector<wm_ping> pings;
    {
        const std::lock_guard hold(pings_lock);
        if (pings_waiting.empty())
            return;
        pings.swap(pings_waiting);
    }
    for (const wm_ping &ping : pings)
        send_ping_answer(ping);
    if (on_x11())
        XFlush(_xwin.display);
}

screen_plan plan_the_screen(int frame_w, int frame_h)
{
    const bool full = screen_request == GFX_AUTODETECT_FULLSCREEN;
    if (!full && screen_request != GFX_AUTODETECT_WINDOWED && scale_request == 0)
        return {GFX_AUTODETECT, frame_w, frame_h, 1};
    const bool measured = on_x11();
    area monitor = {0, 0, 0, 0}, work = monitor;
    if (measured) {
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
    XDeleteProperty(_xwin.display, managed_window(), atom("_NET_WM_STATE"));
    XDeleteProperty(_xwin.display, managed_window(), atom("_MOTIF_WM_HINTS"));
    XFlush(_xwin.display);
    full_screen_asked = false;
}

void watch_the_desktop()
{
    set_utf8_title(WINDOW_TITLE);
    if (full_screen_asked && in_a_window() && on_x11())
        repeat_full_screen_request();
    watch_the_pointer();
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
    wake_the_rest();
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
