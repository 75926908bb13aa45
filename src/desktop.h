// desktop.h - the game as a guest on the player's desktop: the screen it asks for,
// its name, icon and process in a window, the window manager's close button and
// pings, the focus leaving the window, and the pointer while the game waits.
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
// read of it (the game's process and machine, the icon in every size), and answers
// the window manager's pings from the library's input thread, on every screen, for
// as long as the window lives.
void describe_the_window();
// Once the mode is set: hooks the library's focus and close-button reports, and
// names the window for desktops that read the newer title property.
void watch_the_desktop();

// What the library's own thread calls: each only records the report, for the game
// to act on at its next look at the input.
void window_switched_out();
void window_close_button();

// True once for a focus loss that play has to answer with a pause: in a window,
// recorded since play last went on.
bool take_focus_loss();
// Drops a focus loss recorded while a screen was up, where it changes nothing.
void forget_focus_loss();
// True from the window manager's request to close the window on: the game ends.
bool window_closing();

// In a window, the pointer is the player's while a screen waits, and the game's
// again when play goes on: hidden, and held inside the window whatever the speed
// of the mouse, for aiming. Nothing in the library's own full screen, which
// holds the pointer itself.
void free_the_pointer();
void take_the_pointer();
// Called through play: holds the pointer once the window has the focus, should
// it not be held yet (a window not yet shown, or the focus elsewhere).
void keep_the_pointer();
