// gvx.h - the records and globals that make up the whole game state.
//
// Every subsystem reads and writes these directly; each global is defined
// once, in the module named above its section.
#pragma once

#include <allegro.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

// ---- lists ----

// Frees every node of a list from `head` on, following `next`; the nodes come
// from calloc one at a time.
template <typename Node>
void free_nodes(Node *head)
{
    while (head != nullptr) {
        Node *next = head->next;
        free(head);
        head = next;
    }
}

// ---- records ----

struct point {
    int32_t x, y;  // px
};

// An enemy or a bomb: one node of a doubly linked list, newest at the head.
struct enemy {
    int32_t x, y;    // world position of the top-left corner, px
    BITMAP *sprite;  // enemy_spr, bomb_spr or bombexp_spr; shared, never owned
    int16_t size;    // side of the hit square, px: 64 enemy, 32 bomb
    enemy *next, *prev;
};

// One part of the railroad, or one of the five shape templates.
struct rail_part {
    char kind;  // '|', '/', '-', '\\' or 'V'
    rail_part *next, *prev;
    int32_t x, y;  // template: its step, px; track: top-left of its 96 x 96 cell
};

// One character thrown by the ASCII Garbagethrower; singly linked, newest first.
struct garbage {
    int32_t x, y;          // world position, px
    float vx, vy;          // px per tick, length 3
    float frac_x, frac_y;  // sub-pixel remainders carried between ticks
    char glyph;            // 33 to 121
    int32_t ttl;           // ticks left to fly; 240 when thrown, dead at 0
    garbage *next;
};

constexpr int ART_ROWS = 5;
constexpr int ART_ROW_LEN = 6;  // five visible characters and the NUL

struct player_rec {
    int32_t x, y;                     // world position of the centre, px
    char art[ART_ROWS][ART_ROW_LEN];  // the ASCII art the sprite is made from
    BITMAP *sprite;                   // 48 x 48, made from art; owned
    int8_t weapon;                    // WEAPON_BEAM or WEAPON_THROWER
};

struct beam_rec {
    int32_t x, y;    // world position fired from, px
    int16_t ttl;     // 20 when fired, counts down; -1 when no beam is shown
    float slope;     // crosshair y / crosshair x at firing
    float dir;       // -0.05 when fired towards -x, 0 towards +x
    float frac;      // sub-pixel remainder of the walk in y
    int16_t reload;  // 160 when fired, down to 0; ready at 0
};

struct thrower_rec {
    int16_t ammo;      // characters left, 0 to 50
    int16_t cooldown;  // ticks before refilling again; 80 after emptying
    char firing;       // 1 from the first throw until the left button is released
};

// ---- shared constants ----

constexpr int8_t WEAPON_BEAM = 1;     // the Eradicator Beam; the gun stands in while it reloads
constexpr int8_t WEAPON_THROWER = 2;  // the ASCII Garbagethrower

// Bits of GAME_PAUSED.
constexpr int PAUSE_STOPPED = 1;  // the game clock is stopped
constexpr int PAUSE_SCREEN = 2;
constexpr int PAUSE_HELP = 4;
constexpr int PAUSE_LOST = 8;
constexpr int PAUSE_WON = 16;

// Bits of last_mouse_b: once-per-press actions already taken.
constexpr char LATCH_LEFT = 1;
constexpr char LATCH_RIGHT = 2;
constexpr char LATCH_BACKSPACE = 4;

constexpr int ENEMY_SIZE = 64;  // px, side of an enemy's hit square
constexpr int BOMB_SIZE = 32;   // px, side of a bomb's hit square
constexpr int RAIL_CELL = 96;   // px, side of a rail part's cell
constexpr int HUD_HEIGHT = 64;  // rows at the bottom of the screen kept for the panel
constexpr int DEFUSE_TICKS = 80;       // ticks of holding the key that defuse a bomb
constexpr int THROWER_CAPACITY = 50;  // characters the Garbagethrower holds

constexpr int MAGENTA_R = 255, MAGENTA_G = 0, MAGENTA_B = 255;  // the sprites' mask colour

// ---- owned by main.cpp ----

extern int page_flip;                 // 1: two video pages flipped; 0: one memory back buffer
extern unsigned int RESOL_X, RESOL_Y;  // screen size, px
extern BITMAP *vscreen[2];            // drawing buffers; [1] is NULL without page flipping

// ---- owned by init.cpp ----
extern BITMAP *bground;               // 64 x 64 background tile
extern BITMAP *enemy_spr;
extern BITMAP *bomb_spr;
extern BITMAP *bombexp_spr;           // an exploded bomb, 202 x 202

extern BITMAP *part_sprites[4];       // '-', '/', '\\', and '|' / 'V'
extern BITMAP *train;                 // 136 x 36, turned about (68, 18)
extern rail_part *rail_pieces;        // the five templates, '|' first
extern rail_part *railroad;           // the track, 202 parts from its start
extern point rail_screen_pos;         // where the walk that lays the track starts
extern rail_part *train_pos;          // the part the train is on
extern int current_year;              // 0 to 2006
extern int life;                      // fate points; the game is lost at 0 or below
extern int difficulty_level;          // 0 easy, 1 medium, 2 hard, 3 insane
extern player_rec player;
extern point crosshair;               // aim point relative to the player, px
extern point screen_offset;           // world position of the screen's top-left corner
extern enemy *first_bomb, *last_bomb;  // bombs, newest (farthest along the track) first
extern int defuse_time;               // ticks of defusing left; -1 when not defusing
extern beam_rec beam;

// ---- owned by clock.cpp ----

extern std::atomic<int> run_game_cycle;  // ticks owed by the timer; shared with its thread
extern int game_running;                 // cleared to end the driver loop
extern int cyclecount;                   // ticks performed

// ---- owned by game.cpp ----

extern point tpos;                       // the train's world position, px
extern int train_angle;                  // 16.16 fixed-point angle, 256.0 a turn
extern enemy *first_enemy;
extern garbage *first_garbage;
extern thrower_rec asciigarbage;
extern char last_mouse_b;                // LATCH_* bits

// ---- owned by flows.cpp ----

extern int GAME_PAUSED;  // PAUSE_* bits

// ---- owned by display.cpp ----

extern int page_num;  // index into vscreen of the buffer being drawn

// ---- owned by help.cpp ----

extern short help_page_num;  // help page shown, 1 to 5; 0 before the first visit
