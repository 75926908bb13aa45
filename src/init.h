// init.h - the world's making and release: the pictures, the player's starting
// state, the railroad and its bombs.
#pragma once

#include "gvx.h"

constexpr int RAIL_STEP = RAIL_CELL / 2;  // px, from a cell's middle to its edge

// A shape of rail part and the step the walk that lays the track takes after it.
struct rail_template {
    char kind;
    int step_x, step_y;  // px
};

// From straight up to straight down in turns of 45 degrees: the walk only ever
// moves to a neighbour, so the track turns by 45 degrees at most.
constexpr rail_template RAIL_TEMPLATES[] = {
    {'|', 0, -RAIL_STEP}, {'/', RAIL_STEP, -RAIL_STEP}, {'-', RAIL_STEP, 0},
    {'\\', RAIL_STEP, RAIL_STEP}, {'V', 0, RAIL_STEP},
};

// A picture from the working directory; one that the picture checks refuse or the
// library cannot load ends the game with EXIT_NO_PICTURE, after the log says why.
BITMAP *load_picture(const char *name);
// The four pictures the whole world shares: the background, the enemy, the bomb
// and the explosion.
void load_shared_pictures();
// Frees the picture, which may be NULL, and forgets it.
void destroy_picture(BITMAP *&picture);

int init_player();
int init_railroad();
// Returns the list's head: the new node when `list` was NULL.
rail_part *add_railroad_part(rail_part *list, char kind, int x, int y);
rail_part *search_for_part(char kind);
int generate_railroad();
void generate_bombs();
int free_railroad(rail_part *list);

// Empties the heads of the enemies', bombs' and characters' lists.
void empty_lists();
// Frees the lists and pictures and empties their heads; safe on a half-built world.
void release_world();
