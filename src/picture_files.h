// picture_files.h - the checks a picture file passes before the library loads it.
#pragma once

#include <string>

// Why the picture file `name` must not be handed to the library's loader: one line
// that names the file and what is wrong with it ("enemy.bmp: run-length coded BMP
// is not supported"), or "" when it holds, whole, one of the two formats the game
// reads (see picture_files.cpp). Reads at most the header, and for a run-length
// coded TGA its packets; never more than a few megabytes.
std::string picture_fault(const char *name);
