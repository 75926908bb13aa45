// flows.cpp - the flows that stop the game: the clock stopped, the pointer handed
// to the player, the screen's wait for an answer drawing what it is handed, and the
// clock started again.
#include "flows.h"

#include "desktop.h"
#include "game.h"
#include "gvx.h"
#include "help.h"
#include "logfac.h"
#include "pointer.h"

int GAME_PAUSED;

namespace {

constexpr int FLOW_REST_MS = 10;
constexpr int HELP_REST_MS = 50;

int take_buffered_key()
{
    if (!keypressed())
        return 0;
    return readkey() >> 8;
}

}  // namespace

int (*help_take_key)() = take_buffered_key;

void pause_flow(frame_code frame)
{
    pause_game();
    GAME_PAUSED |= PAUSE_SCREEN;
    game_paused_screen(frame);
    resume_game();
}

void help_flow(frame_code frame)
{
    pause_game();
    GAME_PAUSED |= PAUSE_HELP;
    help_screen(frame);
    resume_game();
}

void end_flow(const char *line, int screen, frame_code frame)
{
    log_msg(LOG_NOTICE, "%s", line);
    pause_game();
    GAME_PAUSED |= screen;
    game_paused_screen(frame);
    resume_game();
    game_running = 0;
}

void pause_game()
{
    game_clock.stop();
    log_msg(LOG_NOTICE, "Game paused");
    log_msg(LOG_DEBUG, "The aim stands at (%i, %i)", crosshair.x, crosshair.y);
    GAME_PAUSED |= PAUSE_STOPPED;
    clear_keybuf();
    free_the_pointer();
}

void game_paused_screen(frame_code frame)
{
    while (key[KEY_P])
        game_rest(FLOW_REST_MS);
    bool answered = false;
    do {
        frame();
        answered = key[KEY_P] || key[KEY_ESC] || window_closing();
        game_rest(FLOW_REST_MS);
    } while (!answered);
    if (key[KEY_ESC])
        game_running = 0;
}

void resume_game()
{
    // The ESC that closed the help must not end the game on the next tick.
    const bool after_help = GAME_PAUSED & PAUSE_HELP;
    // Cannot fail once start-up has started the clock: the library's timer thread
    // made then serves every later start.
    game_clock.start(CLOCK_RESUME_SPEED);
    log_msg(LOG_NOTICE, "Game resumed");
    GAME_PAUSED = 0;
    while ((key[KEY_P] || key[KEY_F1] || (after_help && key[KEY_ESC])) && !window_closing())
        game_rest(FLOW_REST_MS);
    if (window_closing())
        game_running = 0;
    // A focus that went while a screen was up, or with the key that closed it,
    // asks for no pause of its own.
    forget_focus_loss();
    owed_ticks_seen_after_screen();
    take_the_pointer();
}

int help_screen(frame_code frame)
{
    while (key[KEY_F1])
        game_rest(FLOW_REST_MS);
    bool leaving = false;
    while (true) {
        frame();
        if (key[KEY_F1] || key[KEY_ESC] || window_closing())
            leaving = true;
        game_rest(HELP_REST_MS);
        if (help_page_num == 0)
            help_page_num = 1;
        const int scancode = help_take_key();
        if (scancode == KEY_LEFT && help_page_num != 1)
            help_page_num--;
        else if (scancode == KEY_RIGHT && help_page_num != HELP_PAGES)
            help_page_num++;
        if (leaving)
            return 0;
    }
}
