// The weapons in crowds: seeded games with thousands of enemies, scattered round
// the player and stacked on one corner, in which every tick's beam walk, thrown
// characters and gun shots are checked against a plain scan of the list.
//
// Before each weapon acts, the test copies the enemy list and the weapon's state,
// works out with a straightforward scan of the list at each point the weapon
// tests what it must remove and leave, and then lets the game's own code act; the
// list the game leaves must hold exactly the surviving nodes, in their order.
#include "support.h"

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int TICKS = 3000;
constexpr int PRESS_EVERY = 7;       // ticks between two clicks of the left button
constexpr int THROW_EVERY = 3;       // ticks between two thrown characters
constexpr int THROWER_FULL = 50;     // what the thrower holds
constexpr int GARBAGE_HIT_TICKS = 10;
constexpr int SPREAD_X = 800, SPREAD_Y = 600;  // px round the player the scattered ones lie in
constexpr int HUGE_LIFE = 1000000;

// Where the beam is aimed each time it is ready, in turn: shallow, steep, to the
// left, straight down and up (infinite slopes), on the player (not a number).
constexpr point BEAM_AIMS[] = {{150, 40}, {20, -50}, {-30, 30}, {0, 150}, {0, 0},
                               {-160, -20}, {3, 190}, {190, 3}, {0, -150}, {-100, 100}};

// One enemy of the list as it stood: the node, only ever compared, and its box.
struct member {
    const enemy *node;
    int x, y, size;
};
using crowd = std::vector<member>;

// One character in flight as it stood.
struct flyer {
    const garbage *node;
    int x, y;
    float vx, vy, fx, fy;
    int ttl;
};

crowd enemies_now()
{
    crowd c;
    for (const enemy *e = first_enemy; e != nullptr; e = e->next)
        c.push_back({e, e->x, e->y, e->size});
    return c;
}

std::vector<flyer> characters_now()
{
    std::vector<flyer> f;
    for (const garbage *g = first_garbage; g != nullptr; g = g->next)
        f.push_back({g, g->x, g->y, g->vx, g->vy, g->frac_x, g->frac_y, g->ttl});
    return f;
}

// What the plain rule did over a run.
struct tally {
    int removed = 0;
    int crowded = 0;  // points held by more than one enemy when tested
};

// The straightforward hit test: the first enemy in list order whose box holds the
// point, edges included, leaves the list.
bool scan_and_remove(crowd &c, int x, int y, tally &t)
{
    auto hit = c.end();
    int holders = 0;
    for (auto it = c.begin(); it != c.end(); ++it)
        if (x >= it->x && x <= it->x + it->size && y >= it->y && y <= it->y + it->size) {
            if (holders++ == 0)
                hit = it;
        }
    if (holders > 1)
        t.crowded++;
    if (hit == c.end())
        return false;
    c.erase(hit);
    t.removed++;
    return true;
}

// A tick of the beam by its rules: the counters, then each point the walk tests
// (the game's own line, whose points are the beam's tests' to judge) tested by
// the plain scan.
void reference_beam(beam_rec &b, crowd &c, tally &t)
{
    if (b.reload > 0)
        b.reload--;
    if (b.ttl == -1)
        return;
    b.ttl = b.ttl == 0 ? -1 : b.ttl - 1;
    const beam_rec before = beam;
    point tested[BEAM_POINTS];
    beam_line(tested);
    b.frac = beam.frac;
    beam = before;  // the game's own tick walks the line again
    for (const point &p : tested)
        scan_and_remove(c, p.x, p.y, t);
}

// A tick of the characters by their rules, in list order: each moves (by the game's
// own flight, which the thrower's tests judge), is tested by the plain scan on a
// hit tick, and dies with the enemy it meets or when its time is up.
void reference_characters(std::vector<flyer> &flying, crowd &c, bool testing, tally &t)
{
    std::vector<flyer> kept;
    for (flyer f : flying) {
        if (f.ttl > 0) {
            f.ttl--;
            move_axis(f.x, f.fx, f.vx);
            move_axis(f.y, f.fy, f.vy);
            if (testing && scan_and_remove(c, f.x, f.y, t))
                f.ttl = 0;
        }
        if (f.ttl != 0)
            kept.push_back(f);
    }
    flying = kept;
}

// Empty when the game's enemy list is `expected`, node for node and in order, and
// its links hold together both ways.
std::string enemy_fault(const crowd &expected)
{
    std::ostringstream fault;
    size_t i = 0;
    const enemy *prev = nullptr;
    for (const enemy *e = first_enemy; e != nullptr; prev = e, e = e->next, i++) {
        if (e->prev != prev)
            return "the links do not hold together at position " + std::to_string(i);
        if (i >= expected.size()) {
            fault << "an enemy more than the plain scan leaves, at (" << e->x << ", " << e->y << ")";
            return fault.str();
        }
        const member &m = expected[i];
        if (e != m.node || e->x != m.x || e->y != m.y) {
            fault << "position " << i << " holds the enemy at (" << e->x << ", " << e->y
                  << "), the plain scan leaves the one at (" << m.x << ", " << m.y << ")"
                  << (e->x == m.x && e->y == m.y ? ", another node" : "");
            return fault.str();
        }
    }
    if (i != expected.size())
        fault << i << " enemies left, the plain scan leaves " << expected.size();
    return fault.str();
}

std::string character_fault(const std::vector<flyer> &expected)
{
    std::ostringstream fault;
    size_t i = 0;
    for (const garbage *g = first_garbage; g != nullptr; g = g->next, i++) {
        if (i >= expected.size())
            return "a character more than the rules leave";
        const flyer &f = expected[i];
        if (g != f.node || g->x != f.x || g->y != f.y || g->ttl != f.ttl) {
            fault << "character " << i << " at (" << g->x << ", " << g->y << ") with " << g->ttl
                  << " ticks, the rules give (" << f.x << ", " << f.y << ") with " << f.ttl;
            return fault.str();
        }
    }
    if (i != expected.size())
        fault << i << " characters left, the rules leave " << expected.size();
    return fault.str();
}

struct crowd_case {
    const char *name;
    unsigned seed;
    int enemies;          // the list is topped up to this many every tick
    int stacked_a_tick;   // of the top-up, how many go on the stack's corner
    int thrown_a_time;    // characters thrown together, more than one batch of points
    int in_flight;        // characters kept in flight at most
};

// Each row is known by its name, in ctest's list as in gtest's.
void PrintTo(const crowd_case &c, std::ostream *os)
{
    *os << c.name;
}

class CrowdHits : public GameTest, public ::testing::WithParamInterface<crowd_case> {
protected:
    // The train on the track's second part, the player a little behind it.
    void lay_world(unsigned seed)
    {
        build_railroad(seed);
        train_pos = railroad;
        cyclecount = 0;
        train_advance();  // puts the train on the next part, as tick 0 does
        cyclecount = 1;
        player.x = tpos.x - 100;
        player.y = tpos.y - 60;
        player.weapon = WEAPON_BEAM;
        // The corner the stacked ones share: on the first beam's line, under the
        // gun's aim and in the characters' path.
        stack = {player.x + 100, player.y};
        beam = {0, 0, -1, 0.0f, 0.0f, 0.0f, 0};
        life = HUGE_LIFE;
        current_year = 1000;
    }

    void top_up(const crowd_case &c, std::mt19937 &rng)
    {
        int n = list_length(first_enemy);
        for (int i = 0; i < c.stacked_a_tick && n < c.enemies; i++, n++)
            first_enemy = add_enemy(first_enemy, stack.x, stack.y, enemy_spr, ENEMY_SIZE);
        std::uniform_int_distribution<int> dx(-SPREAD_X, SPREAD_X), dy(-SPREAD_Y, SPREAD_Y);
        for (; n < c.enemies; n++) {
            const int x = player.x + dx(rng), y = player.y + dy(rng);
            first_enemy = add_enemy(first_enemy, x, y, enemy_spr, ENEMY_SIZE);
        }
    }

    point stack{};
};

TEST_P(CrowdHits, EveryTickRemovesWhatAPlainScanRemoves)
{
    const crowd_case c = GetParam();
    lay_world(c.seed);
    std::mt19937 rng(c.seed);
    std::uniform_int_distribution<int> jitter(-40, 40);
    size_t aim = 0;
    tally beam_hits, character_hits, gun_hits;
    int beam_walks = 0, gun_shots = 0;
    size_t most_in_flight = 0;

    for (int tick = 0; tick < TICKS; tick++) {
        SCOPED_TRACE(testing::Message() << "tick " << cyclecount);
        top_up(c, rng);
        train_advance();
        generate_enemies();
        if (cyclecount & 1)
            move_enemies();

        // The beam.
        crowd expected = enemies_now();
        beam_rec b = beam;
        beam_walks += beam.ttl != -1;
        reference_beam(b, expected, beam_hits);
        process_beam();
        ASSERT_EQ(enemy_fault(expected), "") << "after the beam's walk";
        ASSERT_EQ(beam.ttl, b.ttl);
        ASSERT_EQ(beam.reload, b.reload);
        ASSERT_EQ(beam.frac, b.frac);

        // The characters: more thrown every third tick while fewer than the most fly.
        for (int i = 0; i < c.thrown_a_time && tick % THROW_EVERY == 0; i++)
            if (static_cast<int>(characters_now().size()) < c.in_flight)
                first_garbage = add_garbage(first_garbage, crosshair.x, crosshair.y);
        expected = enemies_now();
        std::vector<flyer> flying = characters_now();
        most_in_flight = std::max(most_in_flight, flying.size());
        reference_characters(flying, expected, cyclecount % GARBAGE_HIT_TICKS == 0, character_hits);
        process_garbage();
        ASSERT_EQ(enemy_fault(expected), "") << "after the characters' hits";
        ASSERT_EQ(character_fault(flying), "");

        // A click: the beam when it is ready, else the gun at the stack or beside it.
        const bool press = tick % PRESS_EVERY == 0;
        const point on_stack = {stack.x - player.x + ENEMY_SIZE / 2, stack.y - player.y + ENEMY_SIZE / 2};
        if (press && beam.reload == 0)
            crosshair = BEAM_AIMS[aim++ % std::size(BEAM_AIMS)];
        else if (press)
            crosshair = {on_stack.x + jitter(rng), on_stack.y + jitter(rng)};
        mouse_b = press ? 1 : 0;
        const bool shot = press && beam.reload != 0;
        gun_shots += shot;
        expected = enemies_now();
        if (shot)
            scan_and_remove(expected, player.x + crosshair.x, player.y + crosshair.y, gun_hits);
        get_input();
        ASSERT_EQ(enemy_fault(expected), "") << "after the click";

        cyclecount++;
    }

    // The run must have met what it is there for: many hits by each weapon, and
    // many points held by more than one enemy at once.
    if (c.in_flight > BEAM_LENGTH / 2) {
        EXPECT_GT(most_in_flight, static_cast<size_t>(BEAM_LENGTH / 2))
            << "never more characters tested on one tick than a walk tests points";
    }
    EXPECT_GT(beam_walks, 300);
    EXPECT_GT(gun_shots, 300);
    EXPECT_GT(beam_hits.removed, 1000);
    EXPECT_GT(character_hits.removed, 100);
    EXPECT_GT(gun_hits.removed, 100);
    EXPECT_GT(beam_hits.crowded, 1000);
    EXPECT_GT(character_hits.crowded, 100);
    EXPECT_GT(gun_hits.crowded, 100);
}

INSTANTIATE_TEST_SUITE_P(SeededGames, CrowdHits,
                         ::testing::Values(crowd_case{"spread", 101, 3000, 0, 1, THROWER_FULL},
                                           crowd_case{"stacked", 202, 2000, 2000, 1, THROWER_FULL},
                                           crowd_case{"spread_and_stacked", 303, 4000, 25, 1, THROWER_FULL},
                                           // Far more characters than one pass of the hit test takes.
                                           crowd_case{"swarm_of_characters", 404, 2000, 10, 20, 1000}),
                         ::testing::PrintToStringParamName());

}  // namespace
