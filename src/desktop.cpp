// desktop.cpp - the game as a guest on the player's desktop: the screen it asks for,
// its name in a window, the close button, the focus, and the pointer while it waits.
#include "desktop.h"

#include "gvx.h"
#include "logfac.h"

#include <xalleg.h>

#include <X11/Xatom.h>

#include <atomic>
#include <cstring>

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
