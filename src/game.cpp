// game.cpp - the game tick. One section a concern, each with its state, constants,
// helpers and public functions: the train and the calendar, the player and the
// camera, the enemies, the bombs, the hits and sub-pixel steps the weapons share,
// the gun and the beam, the thrower, the input, and last the tick that calls them
// in turn.
#include "game.h"

#include "desktop.h"
#include "display.h"
#include "flows.h"
#include "logfac.h"
#include "pointer.h"
#include "resting.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <utility>

// ======== shared helpers ========

namespace {

bool within(int value, int limit)
{
    return value >= -limit && value <= limit;
}

bool every(int ticks)
{
    return cyclecount % ticks == 0;
}

}  // namespace

// ======== the train and the calendar ========

point tpos;
int train_angle;

namespace {

constexpr int TRAIN_STEP_TICKS = 8;  // ticks a pixel of the train's motion takes

// ---- fixed-point angles ----
constexpr int ANGLE_RIGHT = 0;
constexpr int ANGLE_DOWN_RIGHT = 32;
constexpr int ANGLE_DOWN = 64;
constexpr int ANGLE_UP = 192;
constexpr int ANGLE_UP_RIGHT = 224;

void move_train_along(int angle)
{
    switch (angle) {
    case ANGLE_RIGHT: tpos.x += 1; break;
    case ANGLE_DOWN_RIGHT: tpos.x += 1; tpos.y += 1; break;
    case ANGLE_DOWN: tpos.y += 1; break;
    case ANGLE_UP: tpos.y -= 1; break;
    case ANGLE_UP_RIGHT: tpos.x += 1; tpos.y -= 1; break;
    default: break;
    }
}

// Puts the train on the entry point of its part, heading along the part.
void enter_part(const rail_part *part)
{
    switch (part->kind) {
    case '-': tpos = {part->x + 23, part->y + 45}; train_angle = ANGLE_RIGHT * FIXED_ONE; break;
    case '/': tpos = {part->x + 23, part->y + 60}; train_angle = ANGLE_UP_RIGHT * FIXED_ONE; break;
    case '\\': tpos = {part->x + 20, part->y + 20}; train_angle = ANGLE_DOWN_RIGHT * FIXED_ONE; break;
    case '|': tpos = {part->x + 45, part->y + 60}; train_angle = ANGLE_UP * FIXED_ONE; break;
    case 'V': tpos = {part->x + 48, part->y + 23}; train_angle = ANGLE_DOWN * FIXED_ONE; break;
    default: tpos = {part->x, part->y}; break;
    }
}

}  // namespace

void train_advance()
{
    if (every(TRAIN_STEP_TICKS)) {
        const int rounded = (train_angle >> 16) + ((train_angle >> 15) & 1);
        move_train_along(rounded);
    }
    if (every(TICKS_PER_YEAR))
        current_year += 1;
    if (every(TICKS_PER_PART)) {
        // At the end of the track the train runs its last part again rather than
        // stepping off the list.
        if (train_pos->next != nullptr)
            train_pos = train_pos->next;
        enter_part(train_pos);
    }
}

// ======== the player and the camera ========

namespace {

constexpr int BOX_X = 709, BOX_Y = 509;        // px around the train the player may step in
constexpr int TETHER_X = 700, TETHER_Y = 500;  // px beyond which he is pulled back
constexpr int STEPS_PER_KEY = 2;
constexpr int PLAYER_SCROLL = 2, TRAIN_SCROLL = 1;  // px the camera moves a tick
// Percent of the screen's width or height, at each edge, in which the camera follows.
constexpr unsigned PLAYER_MARGIN = 18, TRAIN_MARGIN = 8;

int step_player(int dx, int dy)
{
    int moved = 0;
    for (int i = 0; i < STEPS_PER_KEY; i++) {
        if (!is_in_bounds(player.x + dx, player.y + dy))
            break;
        player.x += dx;
        player.y += dy;
        moved = 1;
    }
    return moved;
}

void pull_player_to_train()
{
    if (tpos.x - player.x > TETHER_X)
        player.x += 1;
    if (tpos.x - player.x < -TETHER_X)
        player.x -= 1;
    if (tpos.y - player.y < -TETHER_Y)
        player.y -= 1;
    if (tpos.y - player.y > TETHER_Y)
        player.y += 1;
}

}  // namespace

int is_in_bounds(int x, int y)
{
    return within(tpos.x - x, BOX_X) && within(tpos.y - y, BOX_Y);
}

int go_left() { return step_player(-1, 0); }
int go_right() { return step_player(1, 0); }
int go_up() { return step_player(0, -1); }
int go_down() { return step_player(0, 1); }

int ah_scroll_screen()
{
    pull_player_to_train();
    const unsigned w = RESOL_X, h = RESOL_Y - HUD_HEIGHT, full_h = RESOL_Y;
    const auto percent = [](unsigned share, unsigned extent) { return static_cast<int>(share * extent / 100); };
    const int player_right = percent(100 - PLAYER_MARGIN, w);
    const int player_bottom = percent(100 - PLAYER_MARGIN, h);
    const int player_left = percent(PLAYER_MARGIN, w);
    const int player_top = percent(PLAYER_MARGIN, full_h);
    const int train_right = percent(100 - TRAIN_MARGIN, w);
    const int train_bottom = percent(100 - TRAIN_MARGIN, h);
    const int train_left = percent(TRAIN_MARGIN, w);
    const int train_top = percent(TRAIN_MARGIN, full_h);
    point &s = screen_offset;
    if (player.x >= s.x + player_right)
        s.x += PLAYER_SCROLL;
    if (player.y >= s.y + player_bottom)
        s.y += PLAYER_SCROLL;
    if (player.x <= s.x + player_left && s.x > 0)
        s.x -= PLAYER_SCROLL;
    if (player.y <= s.y + player_top)
        s.y -= PLAYER_SCROLL;
    if (tpos.x >= s.x + train_right)
        s.x += TRAIN_SCROLL;
    if (tpos.y >= s.y + train_bottom)
        s.y += TRAIN_SCROLL;
    if (tpos.x <= s.x + train_left)
        s.x -= TRAIN_SCROLL;
    if (tpos.y <= s.y + train_top)
        s.y -= TRAIN_SCROLL;
    return 0;
}

// ======== the enemies ========

enemy *first_enemy;

namespace {

constexpr int SPAWN_ROLL = 10000;
constexpr int SPAWN_WEIGHT_BASE = 20, SPAWN_WEIGHT_PER_LEVEL = 10;
constexpr int KEEP_OUT_X = 399, KEEP_OUT_Y = 299;
constexpr int ENEMY_CENTRE = 32;  // px from an enemy's corner to the point that walks
constexpr int TARGET_OFFSET = 45;  // px from the train's part corner to what enemies walk to
constexpr int ALIGNED = 20;
constexpr int DIAGONAL_ROLL = 10, DIAGONAL_CHANCE = 7;  // a step when the roll is at most 7
constexpr int CONTACT = 39;

int spawn_threshold()
{
    const int weight = SPAWN_WEIGHT_BASE + SPAWN_WEIGHT_PER_LEVEL * difficulty_level;
    return static_cast<int>(std::log(static_cast<double>(current_year)) * weight);
}

int towards(int offset)
{
    return offset < 0 ? 1 : -1;
}

bool diagonal_step()
{
    return rand() % DIAGONAL_ROLL <= DIAGONAL_CHANCE;
}

// An enemy that reaches the train costs a fate point and is gone.
void walk_enemy(enemy *e)
{
    const int dx = (e->x + ENEMY_CENTRE) - (train_pos->x + TARGET_OFFSET);
    const int dy = (e->y + ENEMY_CENTRE) - (train_pos->y + TARGET_OFFSET);
    if (within(dy, ALIGNED) && !within(dx, ALIGNED))
        e->x += towards(dx);
    if (within(dx, ALIGNED) && !within(dy, ALIGNED))
        e->y += towards(dy);
    if (!within(dx, ALIGNED) && !within(dy, ALIGNED)) {
        if (diagonal_step())
            e->x += towards(dx);
        if (diagonal_step())
            e->y += towards(dy);
    }
    if (within(dx, CONTACT) && within(dy, CONTACT)) {
        life -= 1;
        first_enemy = delete_enemy(e);
    }
}

// Removes the newest enemy at the world point, if there is one.
void kill_enemy_at(int x, int y)
{
    enemy *e = enemy_under_cursor(x, y);
    if (e != nullptr)
        first_enemy = delete_enemy(e);
}

// Takes `e` out of the list headed by `head`, frees it and returns the new head.
enemy *unlink_node(enemy *e, enemy *head)
{
    if (e->prev != nullptr)
        e->prev->next = e->next;
    if (e->next != nullptr)
        e->next->prev = e->prev;
    enemy *new_head = e == head ? e->next : head;
    free(e);
    return new_head;
}

}  // namespace

enemy *add_enemy(enemy *head, int x, int y, BITMAP *sprite, short size)
{
    auto *e = static_cast<enemy *>(calloc(1, sizeof(enemy)));
    log_msg(LOG_INFO, "Adding enemy");
    e->x = x;
    e->y = y;
    e->sprite = sprite;
    e->size = size;
    e->next = head;
    if (head != nullptr)
        head->prev = e;
    return e;
}

int generate_enemies()
{
    if (cyclecount == 0)
        return 0;
    // The logarithm of year 0 is minus infinity: nothing spawns, the roll is still made.
    const bool can_spawn = current_year > 0;
    const int threshold = can_spawn ? spawn_threshold() : 0;
    const int roll = rand() % SPAWN_ROLL;
    if (!can_spawn || roll > threshold)
        return 0;
    const int w = static_cast<int>(RESOL_X), h = static_cast<int>(RESOL_Y);
    int x, y;
    do {
        x = tpos.x - w + rand() % (2 * w);
        y = tpos.y - h + rand() % (2 * h);
    } while (within(x - tpos.x, KEEP_OUT_X) && within(y - tpos.y, KEEP_OUT_Y));
    first_enemy = add_enemy(first_enemy, x, y, enemy_spr, ENEMY_SIZE);
    return 0;
}

int move_enemies()
{
    for (enemy *e = first_enemy; e != nullptr;) {
        enemy *next = e->next;  // taken first: the enemy may be freed
        walk_enemy(e);
        e = next;
    }
    return 0;
}

enemy *enemy_under_cursor(int x, int y)
{
    for (enemy *e = first_enemy; e != nullptr; e = e->next)
        if (x >= e->x && x <= e->x + e->size && y >= e->y && y <= e->y + e->size)
            return e;
    return nullptr;
}

enemy *delete_enemy(enemy *e)
{
    return e == nullptr ? first_enemy : unlink_node(e, first_enemy);
}

int free_enemies(enemy *head)
{
    free_nodes(head);
    return 0;
}

// ======== the bombs ========

namespace {

constexpr int BOMB_CHECK_TICKS = 50;  // ticks between two looks at the bombs near the train
constexpr int DEFUSE_REACH = 29;
constexpr int DETONATION_BAND = 199;
constexpr int BLAST_DISTANCE = 49;
constexpr int EXPLOSION_SHIFT = 85;
constexpr int EXPLOSION_COST = 4;

void defuse_bombs()
{
    const auto defuse_held = [] { return key[KEY_SPACE] || key[KEY_RSHIFT]; };
    if (defuse_held()) {
        enemy *b = bomb_near_player(player.x, player.y);
        if (b != nullptr) {
            if (defuse_time == -1)
                defuse_time = DEFUSE_TICKS;
            else
                defuse_time--;
            if (defuse_time <= 0) {
                defuse_time = -1;
                first_bomb = delete_bomb(b);
            }
        }
    }
    if (!defuse_held())
        defuse_time = -1;
}

}  // namespace

enemy *bomb_near_player(int x, int y)
{
    for (enemy *b = first_bomb; b != nullptr; b = b->next)
        if (within(x - (b->x + b->size / 2), DEFUSE_REACH) && within(y - (b->y + b->size / 2), DEFUSE_REACH))
            return b;
    return nullptr;
}

enemy *delete_bomb(enemy *b)
{
    if (b == nullptr)
        return first_bomb;
    if (b->next == nullptr)
        last_bomb = b->prev;
    return unlink_node(b, first_bomb);
}

// Walks from the bomb nearest the track's start towards the train's travel and
// stops at the first bomb outside the band, so only the bombs around the train
// are visited.
void detonate_bombs()
{
    for (enemy *b = last_bomb; b != nullptr && within(b->x - tpos.x, DETONATION_BAND);) {
        enemy *p = b->prev;  // taken first: the bomb may be freed
        if (b->sprite == bombexp_spr) {
            first_bomb = delete_bomb(b);
        } else if (within(b->x - tpos.x, BLAST_DISTANCE) && within(b->y - tpos.y, BLAST_DISTANCE)) {
            b->sprite = bombexp_spr;
            b->x -= EXPLOSION_SHIFT;
            b->y -= EXPLOSION_SHIFT;
            life -= EXPLOSION_COST;
        }
        b = p;
    }
}

// ======== hits of many points, for the beam and the thrower ========

namespace {

// A walk of the beam tests 400 points and a hit tick of the thrower one point a
// character; a scan of the whole list for each point made the tick grow with
// every enemy in the world, however far from the beam. Instead the points of a
// walk (or of a hit tick) are laid in a small table of 64-px cells, and one pass
// over the list, newest first, lets each enemy claim the earliest point in its box
// that no newer enemy has claimed; an enemy far from every point costs four
// comparisons. That is what testing the points one by one gives, each removing
// the newest enemy then holding it: under both rules the earliest point goes to
// the newest enemy that holds it, and the rest follows in the same way with that
// point and that enemy gone. The removals are then made in the order of the points.

constexpr int HIT_BATCH = BEAM_POINTS;  // points one pass serves: a whole walk
constexpr int HIT_CELL_SHIFT = 6;           // 64-px cells: an enemy's box meets 2 x 2
constexpr int HIT_TABLE_SIDE = 32;          // cells fold into a 32 x 32 table

struct hit_batch {
    point at[HIT_BATCH];                        // the points, in the order they are tested
    enemy *claimed[HIT_BATCH];                  // the enemy a point removes, until it is removed
    bool hit[HIT_BATCH];                        // whether the point removed an enemy
    int next_in_cell[HIT_BATCH];                // the next point of the same table entry; -1 ends
    int cell[HIT_TABLE_SIDE * HIT_TABLE_SIDE];  // the first point of each entry; -1 none
    int count;                                  // points laid so far
    point lo, hi;                               // corners of the box round every point
};

hit_batch hits;  // in static storage: a tick allocates nothing for it

int table_entry(int x, int y)
{
    constexpr int fold = HIT_TABLE_SIDE - 1;
    return ((x >> HIT_CELL_SHIFT) & fold) * HIT_TABLE_SIDE + ((y >> HIT_CELL_SHIFT) & fold);
}

void hits_begin()
{
    std::fill(std::begin(hits.cell), std::end(hits.cell), -1);
    hits.count = 0;
}

bool hits_full()
{
    return hits.count == HIT_BATCH;
}

void hits_add(int x, int y)
{
    const int i = hits.count++;
    hits.at[i] = {x, y};
    hits.claimed[i] = nullptr;
    hits.hit[i] = false;
    int &first = hits.cell[table_entry(x, y)];
    hits.next_in_cell[i] = first;
    first = i;
    if (i == 0) {
        hits.lo = hits.hi = {x, y};
    } else {
        hits.lo = {std::min(hits.lo.x, x), std::min(hits.lo.y, y)};
        hits.hi = {std::max(hits.hi.x, x), std::max(hits.hi.y, y)};
    }
}

// The earliest point in the box of `e`, edges included, that no newer enemy has
// claimed; -1 if there is none.
int first_free_point(const enemy *e)
{
    const int x0 = e->x, x1 = e->x + e->size, y0 = e->y, y1 = e->y + e->size;
    if (x1 < hits.lo.x || x0 > hits.hi.x || y1 < hits.lo.y || y0 > hits.hi.y)
        return -1;
    // A box wider than the table meets each entry once its span is folded.
    const int columns = std::min((x1 >> HIT_CELL_SHIFT) - (x0 >> HIT_CELL_SHIFT) + 1, HIT_TABLE_SIDE);
    const int rows = std::min((y1 >> HIT_CELL_SHIFT) - (y0 >> HIT_CELL_SHIFT) + 1, HIT_TABLE_SIDE);
    constexpr int cell_side = 1 << HIT_CELL_SHIFT;
    int best = -1;
    for (int c = 0; c < columns; c++)
        for (int r = 0; r < rows; r++)
            for (int i = hits.cell[table_entry(x0 + c * cell_side, y0 + r * cell_side)]; i != -1;
                 i = hits.next_in_cell[i]) {
                const point p = hits.at[i];
                const bool inside = p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1;
                if (inside && hits.claimed[i] == nullptr && (best == -1 || i < best))
                    best = i;
            }
    return best;
}

// Removes at each point of the batch, in order, the newest enemy holding it in the
// list as the earlier points left it.
void hits_strike()
{
    if (hits.count == 0)
        return;
    for (enemy *e = first_enemy; e != nullptr; e = e->next) {
        const int i = first_free_point(e);
        if (i != -1)
            hits.claimed[i] = e;
    }
    for (int i = 0; i < hits.count; i++)
        if (hits.claimed[i] != nullptr) {
            first_enemy = delete_enemy(std::exchange(hits.claimed[i], nullptr));
            hits.hit[i] = true;
        }
}

}  // namespace

// ======== sub-pixel motion, for the beam and the thrower ========

namespace {

// A remainder that has grown to half a pixel either way becomes a whole pixel of
// the position.
void carry_remainder(int32_t &p, float &f)
{
    if (f >= 0.5f) {
        f -= 1.0f;
        p += 1;
    }
    if (f <= -0.5f) {
        f += 1.0f;
        p -= 1;
    }
}

}  // namespace

// ======== the gun and the Eradicator Beam ========

namespace {

constexpr int BEAM_LIFE = 20;
constexpr int BEAM_RELOAD = 160;
constexpr float BEAM_LEFT = -0.05f;

// One step of the walk along a line of finite slope, the remainder carried in y.
void beam_step(int &x, int &y, float &frac, int r)
{
    carry_remainder(y, frac);
    if (beam.dir == 0.0f) {
        x += 1;
        y += r;
        frac += beam.slope - static_cast<float>(r);
    } else {
        x -= 1;
        y -= r;
        frac -= beam.slope - static_cast<float>(r);
    }
}

void walk_beam()
{
    // Enemies never change the line, so the whole walk is laid out before its hits.
    point tested[BEAM_POINTS];
    beam_line(tested);
    hits_begin();
    for (const point &p : tested)
        hits_add(p.x, p.y);
    hits_strike();
}

float beam_slope(int cx, int cy)
{
    if (cx != 0)
        return static_cast<float>(cy) / static_cast<float>(cx);
    if (cy == 0)
        return NAN;
    return cy > 0 ? INFINITY : -INFINITY;
}

void shoot_gun()
{
    kill_enemy_at(player.x + crosshair.x, player.y + crosshair.y);
}

}  // namespace

void beam_line(point tested[BEAM_POINTS])
{
    int x = beam.x, y = beam.y;
    // On (0, 0) the walk runs straight down; straight above or below the player the
    // slope is infinite and the walk runs straight towards the aim point.
    const bool vertical = std::isnan(beam.slope) || std::isinf(beam.slope);
    const int vertical_step = (std::isinf(beam.slope) && beam.slope < 0) ? -1 : 1;
    const int r = vertical ? 0 : static_cast<int>(std::nearbyint(beam.slope));
    float frac = beam.frac;
    for (int i = 0; i < BEAM_LENGTH; i++) {
        if (vertical) {
            y += vertical_step;
        } else {
            beam_step(x, y, frac, r);
            beam.frac = frac;
        }
        if (i & 1)
            tested[i / 2] = {x, y};
    }
}

void fire_beam()
{
    beam.ttl = BEAM_LIFE;
    beam.x = player.x;
    beam.y = player.y;
    beam.slope = beam_slope(crosshair.x, crosshair.y);
    beam.dir = crosshair.x < 0 ? BEAM_LEFT : 0.0f;
    beam.frac = 0.0f;
    log_msg(LOG_DEBUG, "Beam fired !");
    beam.reload = BEAM_RELOAD;
}

void process_beam()
{
    if (beam.reload > 0)
        beam.reload--;
    if (beam.ttl == -1)
        return;
    if (beam.ttl == 0)
        beam.ttl = -1;
    else
        beam.ttl--;
    walk_beam();
}

// ======== the ASCII Garbagethrower ========

garbage *first_garbage;
thrower_rec asciigarbage;

namespace {

constexpr int THROW_TICKS = 3;         // ticks between two throws while the button is held
constexpr int REFILL_TICKS = 15;       // a character comes back every 15 ticks while none is thrown
constexpr int GARBAGE_HIT_TICKS = 10;  // ticks between two tests of the characters against the enemies
constexpr int THROWER_COOLDOWN = 80;
constexpr int GARBAGE_LIFE = 240;
constexpr int GLYPH_FIRST = 33, GLYPH_COUNT = 89;
constexpr double SPREAD = 0.5;  // radians either side of the aim
constexpr int SPREAD_STEPS = 100;
constexpr double GARBAGE_SPEED = 3.0;
// Exact quarter turns: with a cut at 1.5707963 an angle just short of straight down
// would still count as facing left, and that character would fly straight up.
constexpr double HALF_PI = std::numbers::pi / 2, THREE_HALVES_PI = 3 * std::numbers::pi / 2;

garbage *tested_garbage[HIT_BATCH];  // the character at each point of the batch

// Ends a batch of the characters' points: the enemies they meet go, and the
// characters that met one die with it.
void strike_garbage()
{
    hits_strike();
    for (int i = 0; i < hits.count; i++)
        if (hits.hit[i])
            tested_garbage[i]->ttl = 0;
    hits_begin();
}

void refill_thrower()
{
    if (asciigarbage.cooldown != 0) {
        asciigarbage.cooldown--;
        return;
    }
    if (asciigarbage.ammo < THROWER_CAPACITY && !asciigarbage.firing && every(REFILL_TICKS))
        asciigarbage.ammo++;
}

void throw_garbage()
{
    if (asciigarbage.ammo <= 0 || !every(THROW_TICKS))
        return;
    first_garbage = add_garbage(first_garbage, crosshair.x, crosshair.y);
    asciigarbage.ammo--;
    asciigarbage.firing = 1;
    if (asciigarbage.ammo == 0) {
        asciigarbage.cooldown = THROWER_COOLDOWN;
        player.weapon = WEAPON_BEAM;
    }
}

}  // namespace

void move_axis(int32_t &p, float &f, float v)
{
    carry_remainder(p, f);
    const int r = static_cast<int>(std::nearbyint(v));
    p += r;
    f += v - static_cast<float>(r);
}

garbage *add_garbage(garbage *head, int cx, int cy)
{
    log_msg(LOG_DEBUG, "Adding garbage !");
    auto *g = static_cast<garbage *>(calloc(1, sizeof(garbage)));
    g->x = player.x;
    g->y = player.y;
    g->ttl = GARBAGE_LIFE;
    g->glyph = static_cast<char>(GLYPH_FIRST + rand() % GLYPH_COUNT);
    g->next = head;
    const double base = std::atan2(static_cast<double>(cy), static_cast<double>(cx));
    const auto hi = static_cast<float>(base + SPREAD);
    const auto lo = static_cast<float>(base - SPREAD);
    const float span = hi - lo;
    const int k = rand() % SPREAD_STEPS;
    const double a = static_cast<double>(lo) + static_cast<double>(span) * k / SPREAD_STEPS;
    const auto t = static_cast<float>(std::tan(a));
    const auto v = static_cast<float>(GARBAGE_SPEED / std::sqrt(1.0 + static_cast<double>(t) * t));
    g->vx = v;
    g->vy = t * v;
    const bool backwards = (a > HALF_PI && a < THREE_HALVES_PI) || (a > -THREE_HALVES_PI && a < -HALF_PI);
    if (backwards) {
        g->vx = -g->vx;
        g->vy = -g->vy;
    }
    return g;
}

void process_garbage()
{
    refill_thrower();
    // A character's flight never depends on the enemies, nor an enemy on the
    // characters' list: all fly first, their points are tested in list order, and
    // the dead are taken out afterwards.
    const bool testing = every(GARBAGE_HIT_TICKS);
    hits_begin();
    for (garbage *g = first_garbage; g != nullptr; g = g->next) {
        if (g->ttl <= 0)
            continue;
        g->ttl--;
        move_axis(g->x, g->frac_x, g->vx);
        move_axis(g->y, g->frac_y, g->vy);
        if (!testing)
            continue;
        if (hits_full())
            strike_garbage();
        tested_garbage[hits.count] = g;
        hits_add(g->x, g->y);
    }
    strike_garbage();
    for (garbage *g = first_garbage; g != nullptr;) {
        garbage *next = g->next;  // taken first: the character may be freed
        if (g->ttl == 0)
            first_garbage = delete_garbage(g);
        g = next;
    }
}

garbage *delete_garbage(garbage *g)
{
    if (g == nullptr)
        return first_garbage;
    if (g == first_garbage) {
        garbage *next = g->next;
        free(g);
        return next;
    }
    garbage *p = first_garbage;
    while (p != nullptr && p->next != g)
        p = p->next;
    if (p != nullptr) {
        p->next = g->next;
        free(g);
    }
    return first_garbage;
}

int free_garbage(garbage *head)
{
    free_nodes(head);
    return 0;
}

// ======== input ========

char last_mouse_b;

namespace {

constexpr int DIFFICULTY_LEVELS = 4;  // easy, medium, hard, insane

constexpr int AIM_CENTRE = 20;  // px right of and below the player
constexpr float AIM_RADIUS = 200.0f;
// What is left of a game pixel of the mouse's motion when the frame shows
// larger, carried into the next reading, in 1/shown width or height of a pixel.
point aim_remainder = {0, 0};

void change_difficulty()
{
    if (key[KEY_BACKSPACE] && !(last_mouse_b & LATCH_BACKSPACE)) {
        difficulty_level = (difficulty_level + 1) % DIFFICULTY_LEVELS;
        last_mouse_b |= LATCH_BACKSPACE;
    }
    if (!key[KEY_BACKSPACE])
        last_mouse_b &= ~LATCH_BACKSPACE;
}

void handle_left_button()
{
    if (mouse_b & 1) {
        if (!(last_mouse_b & LATCH_LEFT) && player.weapon == WEAPON_BEAM) {
            if (beam.reload == 0)
                fire_beam();
            else
                shoot_gun();
        }
        if (player.weapon == WEAPON_THROWER)
            throw_garbage();
        last_mouse_b |= LATCH_LEFT;
    }
    if (!(mouse_b & 1)) {
        last_mouse_b &= ~LATCH_LEFT;
        asciigarbage.firing = 0;
    }
}

void handle_right_button()
{
    if ((mouse_b & 2) && !(last_mouse_b & LATCH_RIGHT))
        player.weapon = player.weapon == WEAPON_THROWER ? WEAPON_BEAM : WEAPON_THROWER;
    if (mouse_b & 2)
        last_mouse_b |= LATCH_RIGHT;
    if (!(mouse_b & 2))
        last_mouse_b &= ~LATCH_RIGHT;
}

// The mouse moves in the window's pixels: on a frame shown N times larger, N of
// them make one game pixel, so that the crosshair follows the hand as at scale 1.
void mickeys_in_game_pixels(int &mx, int &my)
{
    const frame_place shown = frame_shown();
    if (shown.w > 0 && shown.w != static_cast<int>(RESOL_X))
        mx = screen_to_game(mx, aim_remainder.x, static_cast<int>(RESOL_X), shown.w);
    if (shown.h > 0 && shown.h != static_cast<int>(RESOL_Y))
        my = screen_to_game(my, aim_remainder.y, static_cast<int>(RESOL_Y), shown.h);
}

void follow_mouse()
{
    int mx = 0, my = 0;
    // The library's count covers what no hold counts: a free pointer's motion
    // made on a screen that waited, a game without X.
    get_mouse_mickeys(&mx, &my);
    add_held_motion(mx, my);
    mickeys_in_game_pixels(mx, my);
    int aim_x = crosshair.x - AIM_CENTRE + mx;
    int aim_y = crosshair.y - AIM_CENTRE + my;
    const long long squared = 1LL * aim_x * aim_x + 1LL * aim_y * aim_y;
    const auto len = static_cast<float>(std::sqrt(static_cast<double>(squared)));
    if (len > AIM_RADIUS) {
        // In float, like the length: 200 times a long pause's motion overflows an int.
        aim_x = static_cast<int>(static_cast<float>(aim_x) * AIM_RADIUS / len);
        aim_y = static_cast<int>(static_cast<float>(aim_y) * AIM_RADIUS / len);
    }
    crosshair = {aim_x + AIM_CENTRE, aim_y + AIM_CENTRE};
}

}  // namespace

void get_input()
{
    read_library_input();
    answer_pings();
    if (key[KEY_ESC] || window_closing())
        game_running = 0;
    if (key[KEY_LEFT])
        go_left();
    if (key[KEY_RIGHT])
        go_right();
    if (key[KEY_UP])
        go_up();
    if (key[KEY_DOWN])
        go_down();
    if (key[KEY_P])
        pause_flow(display_all);
    if (take_focus_loss()) {
        log_msg(LOG_INFO, "The game's window lost the focus");
        pause_flow(display_all);
    }
    if (take_long_stop())
        pause_flow(display_all);
    if (key[KEY_F1])
        help_flow(display_all);
    change_difficulty();
    defuse_bombs();
    handle_left_button();
    handle_right_button();
    if (cyclecount & 1) {
        keep_the_pointer();
        follow_mouse();
    }
}

// ======== the tick ========

namespace {

constexpr int VICTORY_YEAR = 2006;

}  // namespace

void main_loop()
{
    train_advance();
    generate_enemies();
    if (cyclecount & 1)
        move_enemies();
    if (every(BOMB_CHECK_TICKS))
        detonate_bombs();
    process_beam();
    process_garbage();
    ah_scroll_screen();
    get_input();
    if (life <= 0)
        end_flow("Loser !", PAUSE_LOST, display_all);
    if (static_cast<unsigned>(current_year) >= VICTORY_YEAR)
        end_flow("Winner !", PAUSE_WON, display_all);
}
