// desktop.h - the game as a guest on the player's desktop: the screen it asks for,
// its name, icon and process in a window, the window manager's close button and
// pings, the focus leaving the window, and the pointer while the game waits.
#pragma once

#include <cstdint>
#include <span>

constexpr const char *WINDOW_TITLE = "GVX : Gravolux";

// The driver the mode is asked of first: GFX_AUTODETECT, or the player's choice of
// GFX_AUTODETECT_WINDOWED or GFX_AUTODETECT_FULLSCREEN stored by the options.
extern int screen_request;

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
// again (hidden, held for aiming) when play goes on. Nothing in full screen.
void free_the_pointer();
void take_the_pointer();
