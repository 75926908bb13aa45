// init.cpp - the world's making and release: the pictures, the player's starting
// state, the railroad and its bombs.
#include "init.h"

#include "display.h"
#include "exit_status.h"
#include "game.h"
#include "logfac.h"
#include "main.h"
#include "picture_files.h"
#include "picture_names.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

// Loads the pictures, sets the player's starting state, and lays a random railroad with bombs on
// it, all kept in globals shared with the rest of the game. Start-up loads the shared pictures
// before it lays the track, because each bomb is given the bomb picture. The track is a random
// walk over a small list of shape templates, and the bombs are then scattered along the finished
// list. A picture that fails to load ends start-up through the same release that normal shutdown
// uses, so the globals must be NULL or valid at each step.
BITMAP *bground;
BITMAP *enemy_spr;
BITMAP *bomb_spr;
BITMAP *bombexp_spr;
BITMAP *part_sprites[4];
BITMAP *train;
// Both lists use the same node type, but here x and y hold a shape's step, while in railroad they
// hold a position in the world.
rail_part *rail_pieces;
rail_part *railroad;
point rail_screen_pos;
// Points into railroad and owns nothing, so it is cleared, not freed, when the track goes.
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

// ---- pictures ----

namespace {

constexpr int COLOR_CONVERSION = COLORCONV_MOST | COLORCONV_KEEP_TRANS;
static_assert(COLOR_CONVERSION == 0x040EEEE0);

// A missing picture would only show as a crash when it is first drawn: stop here.
[[noreturn]] void picture_missing(const char *name)
{
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr)
        strcpy(cwd, "(unknown)");
    log_msg(LOG_ERROR, "Cannot load picture %s from %s", name, cwd);
    end_startup_in_mode(EXIT_NO_PICTURE);
}

}  // namespace

// Never returns NULL, since picture_missing does not return; callers store the result unchecked.
BITMAP *load_picture(const char *name)
{
    if (const std::string fault = picture_fault(name); !fault.empty()) {
        log_msg(LOG_ERROR, "%s", fault.c_str());
        picture_missing(name);
    }
    BITMAP *picture = load_bitmap(name, nullptr);
    if (picture == nullptr)
        picture_missing(name);
    return picture;
}

void load_shared_pictures()
{
    // Must come before the first load: the library converts a bitmap while loading it, to the
    // colour depth set with the graphics mode. The setting stays in force for the rail and train
    // pictures loaded later.
    set_color_conversion(COLOR_CONVERSION);
    bground = load_picture(GROUND_PICTURE);
    enemy_spr = load_picture(ENEMY_PICTURE);
    bomb_spr = load_picture(BOMB_PICTURE);
    bombexp_spr = load_picture(EXPLOSION_PICTURE);
    log_msg(LOG_DEBUG, "Depths : bground %i, enemy %i, bomb %i, explosion %i",
            bitmap_color_depth(bground), bitmap_color_depth(enemy_spr),
            bitmap_color_depth(bomb_spr), bitmap_color_depth(bombexp_spr));
}

void destroy_picture(BITMAP *&picture)
{
    destroy_bitmap(picture);
    // Clearing the caller's pointer lets a later release pass over the same variable without
    // freeing it twice.
    picture = nullptr;
}

// ---- the player ----

namespace {

constexpr point PLAYER_START = {4000, 30000};
constexpr point CROSSHAIR_START = {20, -50};
// The player's start less 200 px on both axes: 4000 - 200 and 30000 - 200.
constexpr point SCREEN_START = {3800, 29800};
constexpr int LIFE_START = 100;
constexpr int DIFFICULTY_START = 1;

}  // namespace

int init_player()
{
    static const char ART[ART_ROWS][ART_ROW_LEN] = {"   /\\", "|   |", "|---|", "| O |", " --- "};
    player.x = PLAYER_START.x;
    player.y = PLAYER_START.y;
    player.weapon = WEAPON_BEAM;
    // The rows are copied as one block, so player.art must have rows of the same length as ART;
    // clearing it first leaves no old characters beyond them.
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

// ---- the railroad ----

namespace {

constexpr point TRACK_START = {4000, 30000};  // corner of the track's first part
constexpr point WALK_START = {4048, 30000};   // the first part's corner plus the '-' step
constexpr int TRACK_LAST_YEAR = 2000;          // the walk lays one part per YEARS_PER_PART

// In the order of part_sprites.
constexpr const char *PART_PICTURES[4] = {DASH_PICTURE, SLASH_PICTURE, ANTISLASH_PICTURE, PIPE_PICTURE};

// One in four the shape repeats; otherwise it turns 45 degrees up or down,
// and at either end of the templates always back towards '-'.
rail_part *next_template(rail_part *cur)
{
    // The shape stays with chance 1/4 and turns each way with chance 3/8. From '|', which has no
    // previous template, both turns lead to '/', so that move has chance 3/4.
    if ((rand() & 3) == 0)
        return cur;
    if (rand() & 1)
        return cur->prev != nullptr ? cur->prev : cur->next;
    return cur->next != nullptr ? cur->next : cur->prev;
}

}  // namespace

// Appends at the tail, walking the whole list each time. The head changes only when the list was
// empty, so a pointer to the first part, such as train_pos, stays valid as the track grows.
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

int generate_railroad()
{
    rail_part *cur = search_for_part('-');
    if (cur == nullptr) {
        log_msg(LOG_ERROR, "Rail part missing ?!");
        return 0;
    }
    point pos = rail_screen_pos;
    // Both ends count, so there are 2000 / YEARS_PER_PART + 1 passes, in addition to the first
    // part that init_railroad lays.
    for (int year = TRACK_LAST_YEAR; year >= 0; year -= YEARS_PER_PART) {
        rail_part *t = next_template(cur);
        if (t == nullptr)
            continue;
        // The step is added once before the part is placed and once after, so two neighbours lie
        // half a cell along the old direction plus half along the new. With a 48 px step, a '/'
        // after the first part goes from (4048, 30000) to (4096, 29952), and the walk goes on from
        // (4144, 29904).
        pos.x += t->x;
        pos.y += t->y;
        railroad = add_railroad_part(railroad, t->kind, pos.x, pos.y);
        pos.x += t->x;
        pos.y += t->y;
        cur = t;
    }
    return 0;
}

int init_railroad()
{
    train_pos = nullptr;
    railroad = nullptr;
    // Appends to whatever rail_pieces holds, so it must be empty here, as it is at program start
    // and after release_world. The templates' order makes list neighbours differ by 45 degrees,
    // which next_template relies on.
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

// ---- the bombs ----

namespace {

constexpr int BOMB_FREE_PARTS = 6;  // the first parts of the track never carry a bomb
constexpr int BOMB_SPREAD = 50;     // px, a bomb lies this far at most from its part's corner

}  // namespace

void generate_bombs()
{
    int index = 0;
    for (rail_part *p = railroad; p != nullptr; p = p->next, index++) {
        const bool chosen = (rand() & 3) == 0;
        if (!chosen || index < BOMB_FREE_PARTS)
            continue;
        // Offsets run from 0 to 49, so a bomb lies to the right of and below its part's corner, or
        // on it.
        const int dy = rand() % BOMB_SPREAD;
        const int dx = rand() % BOMB_SPREAD;
        first_bomb = add_enemy(first_bomb, p->x + dx, p->y + dy, bomb_spr, BOMB_SIZE);
        // Set for the first bomb only; later bombs leave it alone.
        if (last_bomb == nullptr)
            last_bomb = first_bomb;
    }
}

// ---- the world's release ----

void empty_lists()
{
    // Frees nothing: on live lists the nodes would be lost, so release_world frees them first.
    first_enemy = nullptr;
    first_bomb = nullptr;
    last_bomb = nullptr;
    first_garbage = nullptr;
}

void release_world()
{
    free_railroad(railroad);
    free_railroad(rail_pieces);
    railroad = rail_pieces = train_pos = nullptr;
    destroy_picture(player.sprite);
    destroy_picture(train);
    for (BITMAP *&picture : part_sprites)
        destroy_picture(picture);
    destroy_picture(bground);
    destroy_picture(enemy_spr);
    destroy_picture(bomb_spr);
    destroy_picture(bombexp_spr);
    free_enemies(first_enemy);
    free_enemies(first_bomb);
    free_garbage(first_garbage);
    empty_lists();
}
