// desktop.cpp - the game as a guest on the player's desktop: the screen it asks for,
// its name, icon and process in a window, the close button and the window manager's
// pings, the focus, and the pointer while it waits.
#include "desktop.h"

#include "gvx.h"
#include "logfac.h"

#include <xalleg.h>

#include <X11/Xatom.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <vector>

int screen_request = GFX_AUTODETECT;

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

bool on_x11()
{
    return system_driver != nullptr && system_driver->id == SYSTEM_XWINDOWS && _xwin.display != nullptr;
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

Bool is_ping(Display *, XEvent *event, XPointer)
{
    return event->type == ClientMessage && event->xclient.message_type == wm_protocols &&
           event->xclient.format == 32 && static_cast<Atom>(event->xclient.data.l[0]) == net_wm_ping;
}

// The window manager asks whether the game still answers; the answer is its own
// message, sent back to the root window.
void answer_ping(Display *d, XEvent ping)
{
    const Window root = DefaultRootWindow(d);
    ping.xclient.window = root;
    XSendEvent(d, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &ping);
}

// Runs on the library's input thread, with its lock held, in place of its own pass
// over the X events: that pass drops every client message but the close request, so
// the pings are taken out of the queue first. The thread runs whatever the game's
// own thread does, so a ping is answered on every screen.
void handle_input_and_pings()
{
    Display *d = _xwin.display;
    if (d != nullptr) {
        XEvent ping;
        bool answered = false;
        while (XCheckIfEvent(d, &ping, is_ping, nullptr)) {
            answer_ping(d, ping);
            answered = true;
        }
        if (answered)
            XFlush(d);
    }
    _xwin_private_handle_input();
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

void watch_the_desktop()
{
    set_utf8_title(WINDOW_TITLE);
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
}
