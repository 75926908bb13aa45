// init.cpp - the world's starting state: the player, the railroad and its bombs.
#include "init.h"

#include "display.h"
#include "game.h"
#include "logfac.h"
#include "main.h"
#include "picture_names.h"

#include <cstdlib>
#include <cstring>

BITMAP *part_sprites[4];
BITMAP *train;
rail_part *rail_pieces;
rail_part *railroad;
point rail_screen_pos;
rail_part *train_pos;
int current_year;
int life;
int difficulty_level;
player_rec player;
point crosshair;
point screen_offset;
enemy *first_bomb, *last_bomb;
int defuse_time;
beam_rec beam;

namespace {

constexpr point PLAYER_START = {4000, 30000};
constexpr point CROSSHAIR_START = {20, -50};
constexpr point SCREEN_START = {3800, 29800};
constexpr int LIFE_START = 100;
constexpr int DIFFICULTY_START = 1;

constexpr point TRACK_START = {4000, 30000};  // corner of the track's first part
constexpr point WALK_START = {4048, 30000};   // the first part's corner plus the '-' step
constexpr int TRACK_LAST_YEAR = 2000;          // the walk lays one part per YEARS_PER_PART

constexpr int BOMB_FREE_PARTS = 6;  // the first parts of the track never carry a bomb
constexpr int BOMB_SPREAD = 50;     // px, a bomb lies this far at most from its part's corner

// In the order of part_sprites.
constexpr const char *PART_PICTURES[4] = {DASH_PICTURE, SLASH_PICTURE, ANTISLASH_PICTURE, PIPE_PICTURE};

}  // namespace

int init_player()
{
    static const char ART[ART_ROWS][ART_ROW_LEN] = {"   /\\", "|   |", "|---|", "| O |", " --- "};
    player.x = PLAYER_START.x;
    player.y = PLAYER_START.y;
    player.weapon = WEAPON_BEAM;
    memset(player.art, 0, sizeof player.art);
    memcpy(player.art, ART, sizeof ART);
    crosshair = CROSSHAIR_START;
    current_year = 0;
    render_player();
    screen_offset = SCREEN_START;
    life = LIFE_START;
    defuse_time = -1;
    beam.ttl = -1;
    difficulty_level = DIFFICULTY_START;
    return 0;
}

rail_part *add_railroad_part(rail_part *list, char kind, int x, int y)
{
    auto *part = static_cast<rail_part *>(calloc(1, sizeof(rail_part)));
    part->kind = kind;
    part->x = x;
    part->y = y;
    rail_part *last = list;
    while (last != nullptr && last->next != nullptr)
        last = last->next;
    part->prev = last;
    log_msg(LOG_DEBUG, "Adding %c to railroad", kind);
    if (last != nullptr) {
        last->next = part;
        return list;
    }
    log_msg(LOG_DEBUG, "Railroad's empty : returning new_obj directly");
    return part;
}

rail_part *search_for_part(char kind)
{
    for (rail_part *p = rail_pieces; p != nullptr; p = p->next)
        if (p->kind == kind)
            return p;
    return nullptr;
}

// One in four the shape repeats; otherwise it turns 45 degrees up or down,
// and at either end of the templates always back towards '-'.
static rail_part *next_template(rail_part *cur)
{
    if ((rand() & 3) == 0)
        return cur;
    if (rand() & 1)
        return cur->prev != nullptr ? cur->prev : cur->next;
    return cur->next != nullptr ? cur->next : cur->prev;
}

int generate_railroad()
{
    rail_part *cur = search_for_part('-');
    if (cur == nullptr) {
        log_msg(LOG_ERROR, "Rail part missing ?!");
        return 0;
    }
    point pos = rail_screen_pos;
    for (int year = TRACK_LAST_YEAR; year >= 0; year -= YEARS_PER_PART) {
        rail_part *t = next_template(cur);
        if (t == nullptr)
            continue;
        pos.x += t->x;
        pos.y += t->y;
        railroad = add_railroad_part(railroad, t->kind, pos.x, pos.y);
        pos.x += t->x;
        pos.y += t->y;
        cur = t;
    }
    return 0;
}

void generate_bombs()
{
    int index = 0;
    for (rail_part *p = railroad; p != nullptr; p = p->next, index++) {
        const bool chosen = (rand() & 3) == 0;
        if (!chosen || index < BOMB_FREE_PARTS)
            continue;
        const int dy = rand() % BOMB_SPREAD;
        const int dx = rand() % BOMB_SPREAD;
        first_bomb = add_enemy(first_bomb, p->x + dx, p->y + dy, bomb_spr, BOMB_SIZE);
        if (last_bomb == nullptr)
            last_bomb = first_bomb;
    }
}

int init_railroad()
{
    train_pos = nullptr;
    railroad = nullptr;
    for (const rail_template &t : RAIL_TEMPLATES)
        rail_pieces = add_railroad_part(rail_pieces, t.kind, t.step_x, t.step_y);
    for (int i = 0; i < 4; i++)
        part_sprites[i] = load_picture(PART_PICTURES[i]);
    railroad = add_railroad_part(railroad, '-', TRACK_START.x, TRACK_START.y);
    train_pos = railroad;
    rail_screen_pos = WALK_START;
    generate_railroad();
    generate_bombs();
    log_msg(LOG_DEBUG, "Railroad ready");
    train = load_picture(TRAIN_PICTURE);
    return 0;
}

int free_railroad(rail_part *list)
{
    free_nodes(list);
    return 0;
}
