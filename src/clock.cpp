// clock.cpp - the game clock: the library's timer raising the ticks owed, the
// waits on it, and the look before each tick that tells a stop from a lag.
#include "clock.h"

#include "desktop.h"
#include "gvx.h"
#include "logfac.h"
#include "resting.h"

#include <atomic>
#include <utility>

std::atomic<int> run_game_cycle{1};  // 1 so that the first tick runs at once
int game_running = 1;
int cyclecount;

namespace {

// Set while the library's timer drives the clock: its callback then wakes the
// driver's wait for a tick itself, with no rests in between.
bool library_clock_running = false;

// The timer's callback, run on the library's timer thread.
void increment_run_game_cycle()
{
    run_game_cycle.fetch_add(1);
    run_game_cycle.notify_one();
}

int library_clock_start(int speed)
{
    const int result = install_int_ex(increment_run_game_cycle, speed);
    library_clock_running = result == 0;
    return result;
}

void library_clock_stop()
{
    library_clock_running = false;
    remove_int(increment_run_game_cycle);
}

// A stopped game looks at the keys again only once the X server has sent
// something, or after this long at the most: often enough for the log's lines to
// reach the file within a second.
constexpr int REST_LONGEST_MS = 500;

void library_rest(int ms)
{
    rest_for_input(ms, REST_LONGEST_MS);
}

int owed_known = 0;      // ticks owed at the driver's last look, less the tick it then ran
bool long_stop = false;  // the pause screen is due at the next look at the input

}  // namespace

clock_controls game_clock = {library_clock_start, library_clock_stop, library_rest};

void game_rest(int ms)
{
    run_pending_signal();
    answer_pings();
    keep_log_fresh();
    game_clock.wait(ms);
}

// A clock of the tests' own raises the count from their wait, which is called a
// millisecond at a time.
void game_wait_for_tick()
{
    run_pending_signal();
    keep_log_fresh();
    if (library_clock_running)
        run_game_cycle.wait(0);
    else
        game_clock.wait(1);
}

// ---- ticks owed at once ----

void bound_owed_ticks()
{
    int owed = run_game_cycle.load();
    if (owed - owed_known > OWED_TICKS_BOUND) {
        const int dropped = owed - 1;
        run_game_cycle.fetch_sub(dropped);
        log_msg(LOG_INFO, "%i ticks owed at once, the game was stopped: %i dropped, pausing", owed,
                dropped);
        long_stop = true;
        owed = 1;
    }
    owed_known = owed - 1;
}

bool take_long_stop()
{
    return std::exchange(long_stop, false);
}

void owed_ticks_seen_after_screen()
{
    owed_known = run_game_cycle.load() - 1;  // the tick that opened the screen still pays one
    long_stop = false;
}
