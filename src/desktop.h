// desktop.h - the game as a guest on the player's desktop: the screen it asks for,
// its name, icon and process in a window, the window manager's messages (its pings
// and its close request), and the focus leaving the window.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

constexpr const char *WINDOW_TITLE = "GVX : Gravolux";

// The screen the player asked for: GFX_AUTODETECT (the library's choice),
// GFX_AUTODETECT_WINDOWED (a window) or GFX_AUTODETECT_FULLSCREEN (a borderless
// window over the whole monitor), as the options stored it.
extern int screen_request;
// The scale --scale asked for, 1 to MAX_SCALE; 0 when none was.
extern int scale_request;

// A rectangle of the screen: a monitor, a work area, px.
struct area {
    int x, y, w, h;
    bool operator==(const area &) const = default;
};

// The work area a window manager announces (_NET_WORKAREA's x, y, width and
// height for the current desktop, as Xlib hands them over) on a screen of
// screen_w x screen_h; none when it is empty, negative or reaches past the
// screen, as a broken or confused window manager may announce.
std::optional<area> checked_work_area(std::span<const long> values, int screen_w, int screen_h);
// The part of `a` that lies within `b`; 0 x 0 where they do not meet.
area overlap(const area &a, const area &b);
// The monitor that holds the point (x, y), where the player's pointer is; the
// first monitor where none does, and `screen` where the server tells of none.
area monitor_under(std::span<const area> monitors, int x, int y, const area &screen);
// The room a window has on `monitor`: the work area cut to the monitor. A work
// area that spans several monitors is one rectangle around them all, cut to the
// shortest of them or not, and tells nothing of the panels on any one: the room
// is then the monitor less a margin, for the panels. The whole monitor where
// there is no work area, or one on other monitors only.
area room_on_monitor(const area &monitor, const std::optional<area> &work, std::span<const area> monitors);

// What the mode is asked for: the library's driver and screen size, and the
// scale the frame is shown at on that screen (0: as large as fits, keeping its
// shape, smaller than the frame on a screen too small for it).
struct screen_plan {
    int driver;
    int w, h;  // px
    int scale;
    bool full_screen;  // a window the window manager is asked to show full screen
};
// What start-up knows of the desktop it plays on.
struct desktop_facts {
    bool measured;  // false: no X server was asked, and the rest is empty
    bool xwayland;  // the X server is Xwayland, inside a Wayland session
    area monitor;   // the monitor the game starts on
    area room;      // the room for a window there (room_on_monitor)
};
// The screen for the player's request (screen_request, scale_request) on this
// desktop, each choice the player did not make said in the log: with nothing
// asked, the library's own full screen at the frame's size, or the desktop's
// full screen where the library's would get no keyboard (Xwayland) or cannot
// hold the frame (a monitor smaller than it); a window at the largest scale
// that fits the room (or the scale asked, lowered to fit); or a window of the
// monitor's size that the window manager is asked to show full screen. On a
// monitor smaller than the frame the frame is shrunk to the largest size that
// fits, keeping its shape. Without a desktop to measure, a window at the scale
// asked.
screen_plan plan_for_desktop(const desktop_facts &desk, int frame_w, int frame_h);
// Measures the desktop and plans for it, and gives a full-screen window what the
// window manager reads of it before it is shown.
screen_plan plan_the_screen(int frame_w, int frame_h);
// The window will not be full screen after all: the safe driver's plain window
// is asked for instead.
void forget_full_screen();

// True once a mode is set in a window, the game's full screen among them; false
// in the library's own full screen and before any mode.
bool in_a_window();

// The driver's name as the log line of a failed request spells it.
const char *screen_request_name(int driver);

// The window's name and class, which the library hands to its window when it makes
// it: called before the library is set up.
void name_the_window();
// The window's icon in the sizes a desktop picks from: for each size its width, its
// height and its pixels as 0xAARRGGBB, row by row, one size after another. Given
// before the library is set up; the data must outlive the game.
void use_desktop_icon(std::span<const uint32_t> icon);
// Once the library is set up, before the mode is set: gives the window what desktops
// read of it (the game's process and machine, the icon in every size, the ping among
// its protocols), and from then on takes the window manager's messages out as they
// are read: its pings wait for the game's looks, its close request is recorded, and
// every other message is dropped.
void describe_the_window();
// Once the mode is set: puts the window on the monitor the game started on where
// the window manager placed it elsewhere, hooks the library's focus reports, and
// names the window for desktops that read the newer title property.
void watch_the_desktop();

// A window manager's ping, as it is sent back.
struct wm_ping {
    unsigned long window;
    long data[5];
};
// Records a ping, from whichever thread read it.
void ping_received(const wm_ping &ping);
// Answers the pings received since the last call. The game's own thread calls it at
// its looks at the input on every screen, so that a game whose thread hangs leaves
// them unanswered, as the window manager should see.
void answer_pings();
// Sends one answer: to the X server in the game, elsewhere in the tests.
extern void (*send_ping_answer)(const wm_ping &ping);

// What a client message asks of the game, from its type, format and first datum,
// and the atoms it is told apart by.
enum class client_message { ping, close, other };
struct protocol_atoms {
    unsigned long wm_protocols, wm_delete_window, net_wm_ping;
};
client_message classify_client_message(unsigned long type, int format, long first, const protocol_atoms &atoms);

// What the library's own thread and the message hook call: each only records the
// report, for the game to act on at its next look at the input.
void window_switched_out();
// The focus came back before play looked: a compositor that hands the focus round
// while it shows the window full screen takes it away for a moment only.
void window_switched_in();
void window_close_button();

// True once for a focus loss that play has to answer with a pause: in a window,
// recorded since play last went on.
bool take_focus_loss();
// Drops a focus loss recorded while a screen was up, where it changes nothing.
void forget_focus_loss();
// True from the window manager's request to close the window on: the game ends.
bool window_closing();
