// game.h - the game clock and everything a game tick does.
#pragma once

#include "gvx.h"

constexpr int CLOCK_START_SPEED = BPS_TO_TIMER(80);   // 80 ticks a second from start-up
constexpr int CLOCK_RESUME_SPEED = BPS_TO_TIMER(100);  // 100 after any pause, help or end screen
static_assert(CLOCK_START_SPEED == 14914 && CLOCK_RESUME_SPEED == 11931);

// The calendar: the train enters the next rail part every ten years.
constexpr int TICKS_PER_YEAR = 40;
constexpr int YEARS_PER_PART = 10;
constexpr int TICKS_PER_PART = YEARS_PER_PART * TICKS_PER_YEAR;

constexpr int FIXED_ONE = 1 << 16;  // 1.0 in the library's 16.16 fixed point

constexpr int BEAM_LENGTH = 800;  // px along x the beam walks and is drawn, whatever the screen's width

// How the game starts, stops and waits on the clock. The library's timers need a
// real system driver, so headless tests put their own functions here.
struct clock_controls {
    int (*start)(int speed);  // 0 once the clock runs, else negative
    void (*stop)();
    void (*wait)(int ms);
};
extern clock_controls game_clock;

// Before each tick: more ticks owed since the last look than a short lag (the game
// was stopped, or the clock jumped) are dropped but the one about to run, which then
// opens the pause screen; a short lag is left to be caught up.
void bound_owed_ticks();
// The ticks the clock owed while the key that closed a screen was still held are
// the player's own doing: caught up as a lag, not taken for a stop.
void owed_ticks_seen_after_screen();
void main_loop();
// Rests for `ms` milliseconds on the game clock; a signal sent to the game while
// it waits ends it from here.
void game_rest(int ms);
// Sleeps until the running clock may owe a tick: the library's timer wakes it
// when it raises run_game_cycle. A signal sent meanwhile ends the game from here
// once that tick comes, within a tick's time.
void game_wait_for_tick();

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
// The sub-pixel walks: one step of the beam along a line of finite slope (the
// remainder carried in y), and one tick of a thrown character along one axis.
void beam_step(int &x, int &y, float &frac, int r);
void move_axis(int32_t &p, float &f, float v);
int fire_beam();
void process_beam();
garbage *add_garbage(garbage *head, int cx, int cy);
void process_garbage();
// Returns the new head of the character list.
garbage *delete_garbage(garbage *g);
int free_garbage(garbage *head);

// Input.
void get_input();
