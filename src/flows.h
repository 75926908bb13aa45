// flows.h - the flows that stop the game: the pause, help, loser and winner
// screens, each waiting for the player's answer while it shows the frames that the
// frame code it is handed draws.
#pragma once

// Draws one frame of the game and shows it; returns 0.
using frame_code = int (*)();

// P, the focus lost or a long stop in play: the pause screen until P or ESC (ESC
// ends the game after this tick).
void pause_flow(frame_code frame);
// F1 in play: the help screen until F1 or ESC; play goes on either way.
void help_flow(frame_code frame);
// The loser or winner screen, `screen` its PAUSE_* bit, after the log's `line`;
// the game ends after this tick.
void end_flow(const char *line, int screen, frame_code frame);

// The steps the flows are made of.
void pause_game();
// The pause, loser and winner screens' wait.
void game_paused_screen(frame_code frame);
void resume_game();
// Runs the help screen until F1 or ESC is pressed; the arrows turn the pages.
int help_screen(frame_code frame);

// Where the help screen takes one buffered key press from: its scancode, or 0 when
// none is waiting. The library's key buffer by default; the buffer cannot be read
// without a keyboard driver, so headless tests supply their own.
extern int (*help_take_key)();
