// picture_names.h - the nine picture files the game reads from its working
// directory.  The build takes the list from here as well (for the picture tool's
// output, the install rules and the tests), and so does the end-to-end tests'
// harness: keep each name on a line of its own, as `constexpr const char
// *..._PICTURE = "name";`.
#pragma once

constexpr const char *GROUND_PICTURE = "bground.tga";
constexpr const char *ENEMY_PICTURE = "enemy.bmp";
constexpr const char *BOMB_PICTURE = "bomb.bmp";
constexpr const char *EXPLOSION_PICTURE = "explosion.bmp";
constexpr const char *DASH_PICTURE = "dash.bmp";
constexpr const char *SLASH_PICTURE = "slash.bmp";
constexpr const char *ANTISLASH_PICTURE = "antislash.bmp";
constexpr const char *PIPE_PICTURE = "pipe.bmp";
constexpr const char *TRAIN_PICTURE = "lomomo.bmp";

constexpr const char *PICTURE_NAMES[] = {
    GROUND_PICTURE, ENEMY_PICTURE, BOMB_PICTURE,
    EXPLOSION_PICTURE, DASH_PICTURE, SLASH_PICTURE,
    ANTISLASH_PICTURE, PIPE_PICTURE, TRAIN_PICTURE,
};
