// init.h - the world's starting state: the player, the railroad and its bombs.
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

int init_player();
int init_railroad();
// Returns the list's head: the new node when `list` was NULL.
rail_part *add_railroad_part(rail_part *list, char kind, int x, int y);
rail_part *search_for_part(char kind);
int generate_railroad();
void generate_bombs();
int free_railroad(rail_part *list);
