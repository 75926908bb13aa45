// init.h - the world's starting state: the player, the railroad and its bombs.
#pragma once

#include "gvx.h"

int init_player();
int init_railroad();
// Returns the list's head: the new node when `list` was NULL.
rail_part *add_railroad_part(rail_part *list, char kind, int x, int y);
rail_part *search_for_part(char kind);
int generate_railroad();
void generate_bombs();
int free_railroad(rail_part *list);
