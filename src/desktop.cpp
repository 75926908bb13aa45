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
#include <X11/extensions/Xrandr.h>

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

// Where a work area spans several monitors, the room on one of them keeps this
// far in from its edges, for the panels the work area cannot tell of.
constexpr int SHARED_AREA_MARGIN = 48;  // px
constexpr long ONE_DESKTOP = 4;         // _NET_WORKAREA's x, y, width, height
constexpr const char *XWAYLAND_OUTPUT = "XWAYLAND";

area whole_screen()
{
    return {0, 0, DisplayWidth(_xwin.display, _xwin.screen), DisplayHeight(_xwin.display, _xwin.screen)};
}

bool holds(const area &a, int x, int y)
{
    return x >= a.x && 1LL * x < 1LL * a.x + a.w && y >= a.y && 1LL * y < 1LL * a.y + a.h;
}

bool meets(const area &a, const area &b)
{
    const area common = overlap(a, b);
    return common.w > 0 && common.h > 0;
}

// `a` less `margin` on every side; `a` itself where too little would be left.
area inset(const area &a, int margin)
{
    if (a.w <= 4 * margin || a.h <= 4 * margin)
        return a;
    return {a.x + margin, a.y + margin, a.w - 2 * margin, a.h - 2 * margin};
}

// Xwayland says so by its XWAYLAND extension from version 23.1 on; every
// version names its RandR outputs XWAYLAND0, XWAYLAND1 and so on.
bool on_xwayland()
{
    Display *d = _xwin.display;
    int opcode = 0, first_event = 0, first_error = 0;
    if (XQueryExtension(d, "XWAYLAND", &opcode, &first_event, &first_error) == True)
        return true;
    if (XQueryExtension(d, "RANDR", &opcode, &first_event, &first_error) == False)
        return false;
    XRRScreenResources *outputs = XRRGetScreenResourcesCurrent(d, DefaultRootWindow(d));
    if (outputs == nullptr)
        return false;
    bool named = false;
    for (int i = 0; i < outputs->noutput && !named; i++) {
        XRROutputInfo *output = XRRGetOutputInfo(d, outputs, outputs->outputs[i]);
        if (output == nullptr)
            continue;
        named = strncmp(output->name, XWAYLAND_OUTPUT, strlen(XWAYLAND_OUTPUT)) == 0;
        XRRFreeOutputInfo(output);
    }
    XRRFreeScreenResources(outputs);
    return named;
}

// The monitors the server tells of, each cut to the screen; none where it tells of
// none (a single monitor, or no Xinerama).
std::vector<area> list_monitors(const area &screen)
{
    Display *d = _xwin.display;
    int count = 0;
    XineramaScreenInfo *listed = XineramaIsActive(d) ? XineramaQueryScreens(d, &count) : nullptr;
    std::vector<area> monitors;
    for (int i = 0; i < count; i++) {
        const area m = overlap({listed[i].x_org, listed[i].y_org, listed[i].width, listed[i].height}, screen);
        if (m.w > 0 && m.h > 0)
            monitors.push_back(m);
    }
    if (listed != nullptr)
        XFree(listed);
    return monitors;
}

void pointer_position(int &x, int &y)
{
    Display *d = _xwin.display;
    Window root_back = None, child = None;
    int wx = 0, wy = 0;
    unsigned int buttons = 0;
    x = y = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root_back, &child, &x, &y, &wx, &wy, &buttons);
}

// What the window manager leaves for windows (the screen less its panels) on the
// current desktop, when it says so in a way that makes sense.
std::optional<area> read_work_area(const area &screen)
{
    Display *d = _xwin.display;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char *data = nullptr;
    const int got = XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False), 0,
                                       ONE_DESKTOP, False, XA_CARDINAL, &type, &format, &count, &left, &data);
    std::optional<area> work;
    if (got == Success && type == XA_CARDINAL && format == 32 && count == ONE_DESKTOP)
        work = checked_work_area({reinterpret_cast<const long *>(data), ONE_DESKTOP}, screen.w, screen.h);
    if (data != nullptr)
        XFree(data);
    return work;
}

desktop_facts measure_desktop()
{
    desktop_facts desk = {false, false, {0, 0, 0, 0}, {0, 0, 0, 0}};
    if (!on_x11())
        return desk;
    desk.measured = true;
    desk.xwayland = on_xwayland();
    const area screen = whole_screen();
    const std::vector<area> monitors = list_monitors(screen);
    int x = 0, y = 0;
    pointer_position(x, y);
    desk.monitor = monitor_under(monitors, x, y, screen);
    desk.room = room_on_monitor(desk.monitor, read_work_area(screen), monitors);
    return desk;
}

// The desktop the screen was planned for, for the window's place once it shows.
desktop_facts planned_desk = {false, false, {0, 0, 0, 0}, {0, 0, 0, 0}};

// ---- the plan ----

bool smaller_than_frame(const area &monitor, int frame_w, int frame_h)
{
    return monitor.w < frame_w || monitor.h < frame_h;
}

void say_frame_shrunk(const area &monitor, const frame_place &shown, int frame_w, int frame_h)
{
    log_msg(LOG_NOTICE, "The screen of %ix%i is smaller than the game's picture of %ix%i: showing it at %ix%i",
            monitor.w, monitor.h, frame_w, frame_h, shown.w, shown.h);
}

// With nothing asked, the mode the game takes, and why.
int default_request(const desktop_facts &desk, int frame_w, int frame_h)
{
    if (desk.xwayland) {
        log_msg(LOG_NOTICE, "The X server is Xwayland, where the library's own full screen gets no keyboard: "
                            "playing full screen in a window of the desktop's");
        return GFX_AUTODETECT_FULLSCREEN;
    }
    if (smaller_than_frame(desk.monitor, frame_w, frame_h)) {
        log_msg(LOG_NOTICE, "The screen of %ix%i cannot hold the library's own full screen of %ix%i: "
                            "playing full screen in a window of the desktop's",
                desk.monitor.w, desk.monitor.h, frame_w, frame_h);
        return GFX_AUTODETECT_FULLSCREEN;
    }
    log_msg(LOG_DEBUG, "No screen asked for: playing in the library's own full screen");
    return GFX_AUTODETECT;
}

screen_plan full_screen_plan(const area &monitor, int frame_w, int frame_h)
{
    if (smaller_than_frame(monitor, frame_w, frame_h)) {
        say_frame_shrunk(monitor, fit_frame(monitor.w, monitor.h, frame_w, frame_h, 0), frame_w, frame_h);
        return {GFX_AUTODETECT_WINDOWED, monitor.w, monitor.h, 0, true};
    }
    const frame_place shown = fit_frame(monitor.w, monitor.h, frame_w, frame_h, scale_request);
    if (scale_request > 0 && shown.w < scale_request * frame_w)
        log_msg(LOG_NOTICE, "Scale %i does not fit the screen of %ix%i, using scale %i", scale_request, monitor.w,
                monitor.h, shown.w / frame_w);
    return {GFX_AUTODETECT_WINDOWED, monitor.w, monitor.h, scale_request, true};
}

// A window the frame is shrunk in: as large as the room holds framed, at least
// a pixel.
screen_plan shrunk_window_plan(const desktop_facts &desk, int frame_w, int frame_h)
{
    const int w = std::max(1, desk.room.w - FRAME_ROOM_W), h = std::max(1, desk.room.h - FRAME_ROOM_H);
    const frame_place shown = fit_frame(w, h, frame_w, frame_h, 0);
    say_frame_shrunk(desk.monitor, shown, frame_w, frame_h);
    return {GFX_AUTODETECT_WINDOWED, std::max(1, shown.w), std::max(1, shown.h), 0, false};
}

screen_plan window_plan(const desktop_facts &desk, int frame_w, int frame_h)
{
    if (desk.measured && smaller_than_frame(desk.monitor, frame_w, frame_h))
        return shrunk_window_plan(desk, frame_w, frame_h);
    const area &work = desk.room;
    const int scale = window_scale(work.w, work.h, frame_w, frame_h, scale_request);
    if (scale_request > 0 && scale < scale_request)
        log_msg(LOG_NOTICE, "Scale %i does not fit the work area of %ix%i, using scale %i", scale_request, work.w,
                work.h, scale);
    return {GFX_AUTODETECT_WINDOWED, scale * frame_w, scale * frame_h, scale, false};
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

// The window manager asked to take the full-screen state on (or off), as a
// running window asks.
constexpr long STATE_REMOVE = 0, STATE_ADD = 1;

void ask_full_screen_state(Display *d, long change)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = managed_window();
    e.xclient.message_type = atom("_NET_WM_STATE");
    e.xclient.format = 32;
    constexpr long FROM_AN_APPLICATION = 1;
    e.xclient.data.l[0] = change;
    e.xclient.data.l[1] = static_cast<long>(atom("_NET_WM_STATE_FULLSCREEN"));
    e.xclient.data.l[3] = FROM_AN_APPLICATION;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

// Once the window is shown: asked again, for a window manager that started after
// the window was made.
void repeat_full_screen_request()
{
    Display *d = _xwin.display;
    ask_full_screen_state(d, STATE_ADD);
    XFlush(d);
}

// Where the window stands on the root, and its size, px.
std::optional<area> window_on_screen()
{
    Display *d = _xwin.display;
    Window child = None;
    int x = 0, y = 0;
    XWindowAttributes attributes;
    if (XTranslateCoordinates(d, managed_window(), DefaultRootWindow(d), 0, 0, &x, &y, &child) == False ||
        XGetWindowAttributes(d, managed_window(), &attributes) == 0)
        return std::nullopt;
    return area{x, y, attributes.width, attributes.height};
}

bool on_planned_monitor(const area &shown)
{
    const area &monitor = planned_desk.monitor;
    if (full_screen_asked)
        return shown == monitor;
    return holds(monitor, shown.x + shown.w / 2, shown.y + shown.h / 2);
}

void move_full_screen_to(const area &monitor)
{
    Display *d = _xwin.display;
    ask_full_screen_state(d, STATE_REMOVE);
    XMoveResizeWindow(d, managed_window(), monitor.x, monitor.y, static_cast<unsigned>(monitor.w),
                      static_cast<unsigned>(monitor.h));
    ask_full_screen_state(d, STATE_ADD);
}

// A window manager may place a new window on a monitor of its own choosing (the
// first, say): the window goes where the player looks, the middle of the room
// there, and a full screen over that monitor.
void keep_on_planned_monitor()
{
    if (!planned_desk.measured || !in_a_window() || managed_window() == None)
        return;
    const std::optional<area> shown = window_on_screen();
    if (!shown || on_planned_monitor(*shown))
        return;
    const area &monitor = planned_desk.monitor, &room = planned_desk.room;
    log_msg(LOG_INFO, "The window manager put the window at (%i, %i), off the monitor at (%i, %i): moving it there",
            shown->x, shown->y, monitor.x, monitor.y);
    if (full_screen_asked)
        move_full_screen_to(monitor);
    else
        XMoveWindow(_xwin.display, managed_window(), room.x + std::max(0, (room.w - shown->w) / 2),
                    room.y + std::max(0, (room.h - shown->h) / 2));
    XFlush(_xwin.display);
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

std::optional<area> checked_work_area(std::span<const long> values, int screen_w, int screen_h)
{
    if (values.size() < ONE_DESKTOP)
        return std::nullopt;
    const long x = values[0], y = values[1], w = values[2], h = values[3];
    if (x < 0 || y < 0 || x >= screen_w || y >= screen_h)
        return std::nullopt;
    if (w <= 0 || h <= 0 || w > screen_w - x || h > screen_h - y)
        return std::nullopt;
    return area{static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h)};
}

area overlap(const area &a, const area &b)
{
    const long long x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const long long x1 = std::min(1LL * a.x + a.w, 1LL * b.x + b.w);
    const long long y1 = std::min(1LL * a.y + a.h, 1LL * b.y + b.h);
    // Each side is at most the narrower area's, so it fits an int.
    return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(std::max(0LL, x1 - x0)),
            static_cast<int>(std::max(0LL, y1 - y0))};
}

area monitor_under(std::span<const area> monitors, int x, int y, const area &screen)
{
    for (const area &m : monitors)
        if (holds(m, x, y))
            return m;
    return monitors.empty() ? screen : monitors.front();
}

area room_on_monitor(const area &monitor, const std::optional<area> &work, std::span<const area> monitors)
{
    if (!work || !meets(monitor, *work))
        return monitor;
    const auto spanned = std::count_if(monitors.begin(), monitors.end(), [&](const area &m) { return meets(m, *work); });
    return spanned > 1 ? inset(monitor, SHARED_AREA_MARGIN) : overlap(monitor, *work);
}

screen_plan plan_for_desktop(const desktop_facts &desk, int frame_w, int frame_h)
{
    int request = screen_request;
    if (request != GFX_AUTODETECT_WINDOWED && request != GFX_AUTODETECT_FULLSCREEN && scale_request == 0) {
        if (!desk.measured)
            return {GFX_AUTODETECT, frame_w, frame_h, 1, false};
        request = default_request(desk, frame_w, frame_h);
        if (request == GFX_AUTODETECT)
            return {GFX_AUTODETECT, frame_w, frame_h, 1, false};
    }
    if (request == GFX_AUTODETECT_FULLSCREEN && desk.measured)
        return full_screen_plan(desk.monitor, frame_w, frame_h);
    return window_plan(desk, frame_w, frame_h);
}

screen_plan plan_the_screen(int frame_w, int frame_h)
{
    planned_desk = measure_desktop();
    const screen_plan plan = plan_for_desktop(planned_desk, frame_w, frame_h);
    if (plan.full_screen)
        ask_full_screen(planned_desk.monitor);
    return plan;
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
    keep_on_planned_monitor();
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
    set_display_switch_callback(SWITCH_IN, window_switched_in);
}

void window_switched_out()
{
    focus_lost.store(true);
}

void window_switched_in()
{
    focus_lost.store(false);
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
