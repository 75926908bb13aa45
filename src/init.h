// init.h - start-up, the command line, the world's starting state and teardown.
#pragma once

#include "gvx.h"
#include "main.h"

// Everything from the library's set-up to the running clock; ends the process
// itself on a failure it detects.
void startup(int argc, char **argv);
// Frees every list and picture, closes the log and exits with status 0.
[[noreturn]] void teardown();

// Reads the options; returns 0, or EXIT_USAGE after writing the usage text.
int read_options(int argc, char **argv);
int usage();

int init_player();
int init_railroad();
// Returns the list's head: the new node when `list` was NULL.
rail_part *add_railroad_part(rail_part *list, char kind, int x, int y);
rail_part *search_for_part(char kind);
int generate_railroad();
void generate_bombs();
int free_railroad(rail_part *list);
// False when the picture file ends before all the pixels its header announces;
// true when it is whole, or when its header cannot be read (the loader judges it).
bool picture_complete(const char *name);
// Frees the lists and pictures and empties their heads; safe on a half-built world.
void release_world();
