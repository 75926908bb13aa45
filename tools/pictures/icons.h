// icons.h - the game's icon: a monster's face on the game's ground, on a
// square with rounded corners.
#pragma once

#include "art.h"

#include <span>
#include <string>

// The icon, size x size, in a new 32-bit bitmap whose alpha channel is 0
// outside the rounded corners and 255 inside; the edge pixels lie between.
// The colour is not premultiplied.  Every size is resampled from the same
// art, so every size shows the same picture.
picture draw_icon(int size);

// Writes the C++ source of the game's window icon: the icon at the art's own
// scale as an XPM, which the library on X hands to the window manager, the icon
// in 16, 32, 48 and 64 pixels for the window's _NET_WM_ICON, and
// use_window_icon() that gives them to the library and to the game. False when
// it cannot be written.
bool write_window_icon(const std::string &path);

// Writes directory/NxN/gvx.png for each size; false, after naming each file
// that could not be saved on standard error, when any could not.
bool write_icons(const std::string &directory, std::span<const int> sizes);
