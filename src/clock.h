// clock.h - the game clock: the ticks owed, how they are waited for, and a stop
// told from a lag.
#pragma once

#include <allegro.h>

constexpr int CLOCK_START_SPEED = BPS_TO_TIMER(80);   // 80 ticks a second from start-up
constexpr int CLOCK_RESUME_SPEED = BPS_TO_TIMER(100);  // 100 after any pause, help or end screen
static_assert(CLOCK_START_SPEED == 14914 && CLOCK_RESUME_SPEED == 11931);

// How the game starts, stops and waits on the clock. The library's timers need a
// real system driver, so headless tests put their own functions here.
struct clock_controls {
    int (*start)(int speed);  // 0 once the clock runs, else negative
    void (*stop)();
    void (*wait)(int ms);
};
extern clock_controls game_clock;

// A game stopped (SIGSTOP, a debugger, a frozen container, a suspended machine) or
// a clock that jumped owes every tick of the stop when it goes on: run back to back
// they would play seconds of the game in a blink, the player helpless. More owed at
// once than this is such a stop; fewer are a lag, caught up.
constexpr int OWED_TICKS_BOUND = 40;  // half a second at 80 ticks a second, 0.4 s at 100
// Before each tick: more ticks owed since the last look than a short lag (the game
// was stopped, or the clock jumped) are dropped but the one about to run, which then
// opens the pause screen; a short lag is left to be caught up.
void bound_owed_ticks();
// Rests for `ms` milliseconds on the game clock; a signal sent to the game while
// it waits ends it from here.
void game_rest(int ms);
// Sleeps until the running clock may owe a tick: the library's timer wakes it
// when it raises run_game_cycle. A signal sent meanwhile ends the game from here
// once that tick comes, within a tick's time.
void game_wait_for_tick();
// Whether the last look at the ticks owed found a stop, the pause screen then
// due; the answer is given once.
bool take_long_stop();
// After a screen that stopped the clock: the ticks owed while the key that closed
// it was still held are caught up as a lag, and no stop is due.
void owed_ticks_seen_after_screen();
