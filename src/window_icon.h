// window_icon.h - the game's icon for its window, drawn at build time from the
// desktop icon's art (build/generated/window_icon.cpp).
#pragma once

// Gives the icon to the library, which hands it to its window when it makes it, and
// its sizes for desktops to the game (use_desktop_icon): called before the library
// is set up.
void use_window_icon();
