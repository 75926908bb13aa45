// game.h - everything a game tick does.
#pragma once

#include "clock.h"
#include "gvx.h"

// The calendar: the train enters the next rail part every ten years.
constexpr int TICKS_PER_YEAR = 40;
constexpr int YEARS_PER_PART = 10;
constexpr int TICKS_PER_PART = YEARS_PER_PART * TICKS_PER_YEAR;

constexpr int FIXED_ONE = 1 << 16;  // 1.0 in the library's 16.16 fixed point

constexpr int BEAM_LENGTH = 800;  // px along x the beam walks and is drawn, whatever the screen's width

void main_loop();

// Train and calendar.
void train_advance();

// Player and camera.
int is_in_bounds(int x, int y);
int go_left();
int go_right();
int go_up();
int go_down();
int ah_scroll_screen();

// Enemies; bombs share the record and the insertion.
// Returns the new node, to be stored as the list's head.
enemy *add_enemy(enemy *head, int x, int y, BITMAP *sprite, short size);
int generate_enemies();
int move_enemies();
// The newest enemy whose box, edges included, holds the world point; NULL if none.
enemy *enemy_under_cursor(int x, int y);
// Returns the new head of the enemy list.
enemy *delete_enemy(enemy *e);
int free_enemies(enemy *head);

// Bombs.
enemy *bomb_near_player(int x, int y);
// Returns the new head of the bomb list; keeps last_bomb right.
enemy *delete_bomb(enemy *b);
void detonate_bombs();

// Weapons.
// The points one walk of the beam tests, in the order it tests them: every other
// of its BEAM_LENGTH steps from the origin. The walk carries beam.frac on.
constexpr int BEAM_POINTS = BEAM_LENGTH / 2;
void beam_line(point tested[BEAM_POINTS]);
// One tick of a thrown character along one axis, the remainder carried in `f`.
void move_axis(int32_t &p, float &f, float v);
void fire_beam();
void process_beam();
garbage *add_garbage(garbage *head, int cx, int cy);
void process_garbage();
// Returns the new head of the character list.
garbage *delete_garbage(garbage *g);
int free_garbage(garbage *head);

// Input.
void get_input();
