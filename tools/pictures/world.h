// world.h - the nine pictures the game draws its world with.
#pragma once

#include "art.h"

#include <string>

constexpr int GROUND_SIZE = 64;
constexpr int ENEMY_PICTURE_SIZE = 64;

// The ground tile, fully opaque.
picture draw_ground();
// A monster's face on magenta.
picture draw_enemy();

// Writes the nine pictures into `directory`; false, after naming each file
// that could not be saved on standard error, when any could not.
bool write_pictures(const std::string &directory);
