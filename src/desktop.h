// desktop.h - the game as a guest on the player's desktop: the screen it asks for,
// its name, icon and process in a window, the window manager's messages (its pings
// and its close request), and the focus leaving the window.
#pragma once

#include <cstdint>
#include <span>

constexpr const char *WINDOW_TITLE = "GVX : Gravolux";

// The screen the player asked for: GFX_AUTODETECT (the library's choice),
// GFX_AUTODETECT_WINDOWED (a window) or GFX_AUTODETECT_FULLSCREEN (a borderless
// window over the whole monitor), as the options stored it.
extern int screen_request;
// The scale --scale asked for, 1 to MAX_SCALE; 0 when none was.
extern int scale_request;

// What the mode is asked for: the library's driver and screen size, and the
// scale the frame is shown at on that screen (0: as large as fits, keeping its
// shape).
struct screen_plan {
    int driver;
    int w, h;  // px
    int scale;
};
// The screen for the player's request on this desktop: the library's choice
// at the frame's size when nothing was asked; a window at the largest scale
// that fits the work area (or the scale asked, lowered to fit, with a log line);
// or a window of the monitor's size that the window manager is asked to show
// full screen. Without a desktop to measure, a window at the scale asked.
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
// Once the mode is set: hooks the library's focus reports, and names the window for
// desktops that read the newer title property.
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
void window_close_button();

// True once for a focus loss that play has to answer with a pause: in a window,
// recorded since play last went on.
bool take_focus_loss();
// Drops a focus loss recorded while a screen was up, where it changes nothing.
void forget_focus_loss();
// True from the window manager's request to close the window on: the game ends.
bool window_closing();
