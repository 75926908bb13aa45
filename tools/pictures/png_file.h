// png_file.h - pictures written as PNG files.
#pragma once

#include <allegro.h>

#include <string>

// Writes the bitmap as an 8-bit PNG: RGBA from a 32-bit bitmap, its alpha channel
// kept as it is (not premultiplied), RGB from a bitmap of any other depth. False
// when the file cannot be written.
bool save_png(const std::string &path, BITMAP *picture);
