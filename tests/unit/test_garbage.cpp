// The ASCII Garbagethrower: its refill and throwing cadences, the characters it
// makes, their flight and hits, the weapon swap, and the list it keeps.
#include "support.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr double PI = 3.14159265358979323846;

// The angle of (x, y) relative to `base`, folded into (-pi, pi].
double angle_from(double base, double x, double y)
{
    double d = std::atan2(y, x) - base;
    while (d > PI)
        d -= 2 * PI;
    while (d <= -PI)
        d += 2 * PI;
    return d;
}

const std::string ADDING = "[DD]  Adding garbage !";

// The size of the velocity of a character thrown at (cx, cy) with spread step k,
// each step stored as the thrower stores it: the spread's ends and width in float,
// the angle in double, its tangent and the speed again in float.
struct speeds {
    float x, y;
};

speeds thrown_speeds(int cx, int cy, int k)
{
    const double base = std::atan2(static_cast<double>(cy), static_cast<double>(cx));
    const float hi = static_cast<float>(base + 0.5);
    const float lo = static_cast<float>(base - 0.5);
    const float span = hi - lo;
    const double a = static_cast<double>(lo) + static_cast<double>(span) * k / 100;
    const float t = static_cast<float>(std::tan(a));
    const float v = static_cast<float>(3 / std::sqrt(1 + static_cast<double>(t) * t));
    const float along_y = t * v;
    return {std::fabs(v), std::fabs(along_y)};
}

garbage *make_garbage(int x, int y, float vx, float vy, int ttl = 240)
{
    auto *g = static_cast<garbage *>(calloc(1, sizeof(garbage)));
    g->x = x;
    g->y = y;
    g->vx = vx;
    g->vy = vy;
    g->ttl = ttl;
    g->glyph = 'x';
    return g;
}

}  // namespace

// The thrower's parts, called one at a time.
class GarbageTest : public GameTest {};

// Whole game ticks, run as the driver loop runs them, on a short straight track with
// the player standing by the train.
class ThrowerTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        build_track("------");
        tpos = {player.x, player.y};
    }

    // One game tick; returns how many characters it threw. Its log lines are kept
    // in `lines`.
    int tick()
    {
        main_loop();
        cyclecount++;
        lines = log_lines();
        return count_lines(lines, ADDING);
    }

    std::vector<std::string> lines;

    void hold_left() { mouse_b = mouse_b | 1; }
    void release_left() { mouse_b = mouse_b & ~1; }
};

TEST_F(ThrowerTest, RefillsOneCharacterOnEveryFifteenthTickUpToFifty)
{
    // The thrower starts empty; idle, it gains one on ticks 0, 15, 30, ... and
    // holds 50 from tick 735 on.
    struct probe {
        int after_ticks, ammo;
    };
    const std::vector<probe> probes = {{1, 1}, {15, 1}, {16, 2}, {30, 2}, {31, 3}, {735, 49}, {736, 50}, {900, 50}};
    ASSERT_EQ(asciigarbage.ammo, 0);
    int done = 0;
    for (const probe &p : probes) {
        SCOPED_TRACE(p.after_ticks);
        while (done < p.after_ticks) {
            tick();
            done++;
        }
        EXPECT_EQ(asciigarbage.ammo, p.ammo);
    }
}

TEST_F(ThrowerTest, FirstCharacterWaitsForTheFirstRefill)
{
    player.weapon = WEAPON_THROWER;
    cyclecount = 1;
    hold_left();
    for (int t = 1; t < 15; t++) {
        SCOPED_TRACE(t);
        EXPECT_EQ(tick(), 0);
    }
    // Tick 15 refills one character and throws it at once: the thrower is empty
    // again, cools down and hands over to the beam.
    EXPECT_EQ(tick(), 1);
    EXPECT_EQ(asciigarbage.ammo, 0);
    EXPECT_EQ(asciigarbage.cooldown, 80);
    EXPECT_EQ(player.weapon, WEAPON_BEAM);
    EXPECT_EQ(list_length(first_garbage), 1);
}

TEST_F(ThrowerTest, FullLoadGoesOnFiftyTicksAndTheBeamWaitsForANewPress)
{
    asciigarbage.ammo = 50;
    player.weapon = WEAPON_THROWER;
    hold_left();
    std::vector<int> throw_ticks;
    for (int t = 0; t < 300; t++) {
        const int n = tick();
        ASSERT_LE(n, 1) << "tick " << t;
        if (n == 1)
            throw_ticks.push_back(t);
    }
    std::vector<int> every_third;
    for (int t = 0; t <= 147; t += 3)
        every_third.push_back(t);
    EXPECT_EQ(throw_ticks, every_third);
    EXPECT_EQ(player.weapon, WEAPON_BEAM);
    // The press was handled by the thrower: holding on fires no beam, and no
    // refill comes while the button stays down, cooldown or not.
    EXPECT_EQ(beam.ttl, -1);
    EXPECT_EQ(asciigarbage.ammo, 0);
    EXPECT_EQ(asciigarbage.cooldown, 0);

    // Released on tick 300: the refill resumes on the next multiple of 15 after it.
    release_left();
    for (int t = 300; t < 315; t++)
        tick();
    EXPECT_EQ(asciigarbage.ammo, 0);
    tick();
    EXPECT_EQ(asciigarbage.ammo, 1);

    hold_left();
    tick();
    EXPECT_EQ(beam.ttl, 20);
    EXPECT_EQ(count_lines(lines, "[DD]  Beam fired !"), 1);
}

TEST_F(ThrowerTest, EmptiedThrowerWaitsEightyTicksBeforeRefilling)
{
    // Emptied on tick 9, the cooldown runs through ticks 10 to 89, passing over the
    // refill tick 75; tick 90 is both the first free tick and a refill tick.
    asciigarbage.ammo = 1;
    player.weapon = WEAPON_THROWER;
    cyclecount = 9;
    hold_left();
    ASSERT_EQ(tick(), 1);
    EXPECT_EQ(asciigarbage.cooldown, 80);
    release_left();
    for (int t = 10; t < 90; t++) {
        tick();
        ASSERT_EQ(asciigarbage.ammo, 0) << "tick " << t;
    }
    EXPECT_EQ(asciigarbage.cooldown, 0);
    tick();
    EXPECT_EQ(asciigarbage.ammo, 1);
}

TEST_F(GarbageTest, RefillRule)
{
    struct refill_case {
        const char *name;
        int16_t ammo, cooldown;
        char firing;
        int cycle;
        int16_t ammo_after, cooldown_after;
    };
    const std::vector<refill_case> cases = {
        {"refill tick", 0, 0, 0, 30, 1, 0},
        {"other tick", 0, 0, 0, 29, 0, 0},
        {"up to the cap", 49, 0, 0, 15, 50, 0},
        {"not past the cap", 50, 0, 0, 15, 50, 0},
        {"button held after a throw", 10, 0, 1, 15, 10, 0},
        {"last cooldown tick still skips", 0, 1, 0, 15, 0, 0},
        {"cooldown counts down", 0, 80, 0, 45, 0, 79},
    };
    for (const refill_case &c : cases) {
        SCOPED_TRACE(c.name);
        asciigarbage = {c.ammo, c.cooldown, c.firing};
        cyclecount = c.cycle;
        process_garbage();
        EXPECT_EQ(asciigarbage.ammo, c.ammo_after);
        EXPECT_EQ(asciigarbage.cooldown, c.cooldown_after);
    }
}

TEST_F(GarbageTest, AddGarbageDrawsTheGlyphThenTheSpread)
{
    struct aim {
        int cx, cy;
    };
    // Aimed down and to the right, the spread's low end lies below 1 and its high
    // end above, so their difference taken in float is rounded: a width worked out
    // in double comes out a hair different.
    const std::vector<aim> aims = {{20, -50}, {100, 0}, {-100, 0}, {0, 100}, {0, -100},
                                   {-30, 30}, {-30, -30}, {30, 30}, {20, 40}};
    // The glyph's draw, then the spread's: the character is 33 + draw % 89, the
    // spread step k = draw % 100, at its ends and its middle, where an aim straight
    // up or down leaves a near-infinite tangent.
    struct draw_case {
        int glyph_draw, spread_draw;
        char glyph;
        int k;
    };
    const std::vector<draw_case> draws = {
        {0, 0, '!', 0}, {88, 99, 'y', 99}, {89 + 14, 250, '/', 50}, {7, 1031, '(', 31}};
    player.x = 4321;
    player.y = 28765;
    garbage *head = make_garbage(0, 0, 0, 0);
    for (const aim &a : aims)
        for (const draw_case &d : draws) {
            SCOPED_TRACE(testing::Message() << "aim (" << a.cx << ", " << a.cy << ") draws " << d.glyph_draw
                                            << ", " << d.spread_draw);
            script_draws({d.glyph_draw, d.spread_draw});
            garbage *g = add_garbage(head, a.cx, a.cy);
            EXPECT_EQ(draws_taken(), 2);
            EXPECT_EQ(g->glyph, d.glyph);
            EXPECT_EQ(g->x, 4321);
            EXPECT_EQ(g->y, 28765);
            EXPECT_EQ(g->ttl, 240);
            EXPECT_EQ(g->frac_x, 0.0f);
            EXPECT_EQ(g->frac_y, 0.0f);
            EXPECT_EQ(g->next, head);
            // Three pixels a tick along base - 0.5 + k / 100.
            const double angle = std::atan2(a.cy, a.cx) - 0.5 + d.k / 100.0;
            EXPECT_NEAR(g->vx, 3 * std::cos(angle), 1e-4);
            EXPECT_NEAR(g->vy, 3 * std::sin(angle), 1e-4);
            const speeds exact = thrown_speeds(a.cx, a.cy, d.k);
            EXPECT_EQ(std::fabs(g->vx), exact.x);
            EXPECT_EQ(std::fabs(g->vy), exact.y);
            EXPECT_EQ(log_lines(), std::vector<std::string>{ADDING});
            free(g);
        }
    free(head);
}

TEST_F(GarbageTest, ThrownCharactersStayWithinTheirBounds)
{
    // Over many throws every glyph from '!' to 'y' comes up and none outside them,
    // and the spread covers base - 0.5 up to base + 0.49, never base + 0.5; each
    // character flies at 3 px a tick on the crosshair's side.
    struct aim {
        int cx, cy;
    };
    const std::vector<aim> aims = {{100, 0}, {-100, 0}, {0, 100}, {0, -100}, {-5, 40}, {20, -50}};
    srand(99);
    for (const aim &a : aims) {
        SCOPED_TRACE(testing::Message() << "aim (" << a.cx << ", " << a.cy << ")");
        const double base = std::atan2(a.cy, a.cx);
        int lowest = 255, highest = 0;
        double least = 10, most = -10;
        for (int i = 0; i < 3000; i++) {
            garbage *g = add_garbage(nullptr, a.cx, a.cy);
            lowest = std::min(lowest, static_cast<int>(g->glyph));
            highest = std::max(highest, static_cast<int>(g->glyph));
            const double off = angle_from(base, g->vx, g->vy);
            least = std::min(least, off);
            most = std::max(most, off);
            ASSERT_NEAR(std::hypot(g->vx, g->vy), 3.0, 1e-4);
            free(g);
        }
        EXPECT_EQ(lowest, '!');
        EXPECT_EQ(highest, 'y');
        EXPECT_NEAR(least, -0.5, 1e-5);
        EXPECT_NEAR(most, 0.49, 1e-5);
    }
}

TEST_F(GarbageTest, CharacterFliesAlongItsVelocityFor240Ticks)
{
    srand(5);
    first_garbage = add_garbage(nullptr, -70, 25);
    garbage *g = first_garbage;
    const int x0 = g->x, y0 = g->y;
    const float vx = g->vx, vy = g->vy;
    for (int n = 1; n < 240; n++) {
        SCOPED_TRACE(n);
        cyclecount = n;
        process_garbage();
        ASSERT_EQ(first_garbage, g);
        EXPECT_EQ(g->ttl, 240 - n);
        // Whole pixels stay within a pixel of the exact path; with the remainders
        // they are on it.
        EXPECT_LE(std::fabs(g->x - (x0 + n * vx)), 1.0);
        EXPECT_LE(std::fabs(g->y - (y0 + n * vy)), 1.0);
        EXPECT_NEAR(g->x + g->frac_x, x0 + n * vx, 1e-3);
        EXPECT_NEAR(g->y + g->frac_y, y0 + n * vy, 1e-3);
    }
    cyclecount = 240;
    process_garbage();
    EXPECT_EQ(first_garbage, nullptr);
}

TEST_F(GarbageTest, CharacterStepsWholePixelsAndCarriesTheRest)
{
    // On each axis the remainder is first brought back within half a pixel, then
    // the velocity rounded to the nearest pixel (halves to the even one) is added
    // and what it leaves over goes to the remainder. Bringing the remainder back
    // after the step instead would give 3 5 8 10 13 16 for 2.6.
    struct path_case {
        float vx, vy;
        std::vector<int> xs, ys;  // offsets from the throw after ticks 1 to 6
    };
    const std::vector<path_case> cases = {
        {2.6f, -2.6f, {3, 6, 8, 11, 13, 16}, {-3, -6, -8, -11, -13, -16}},
        {0.5f, 2.5f, {0, 0, 1, 1, 2, 2}, {2, 4, 7, 9, 12, 14}},
        {-1.2f, 1.5f, {-1, -2, -3, -5, -6, -7}, {2, 3, 5, 6, 8, 9}},
    };
    for (const path_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "velocity (" << c.vx << ", " << c.vy << ")");
        first_garbage = make_garbage(5000, 7000, c.vx, c.vy);
        std::vector<int> xs, ys;
        for (cyclecount = 1; cyclecount <= 6; cyclecount++) {
            process_garbage();
            xs.push_back(first_garbage->x - 5000);
            ys.push_back(first_garbage->y - 7000);
        }
        EXPECT_EQ(xs, c.xs);
        EXPECT_EQ(ys, c.ys);
        free_garbage(first_garbage);
        first_garbage = nullptr;
    }
}

TEST_F(GarbageTest, CharacterHitsOnlyOnEveryTenthTick)
{
    // A character standing inside two overlapping enemies and a bomb: it is tested
    // first on tick 10, removes the newer enemy alone and dies with it.
    first_bomb = last_bomb = add_enemy(nullptr, 4990, 4990, bomb_spr, BOMB_SIZE);
    first_enemy = add_enemy(nullptr, 4980, 4980, enemy_spr, ENEMY_SIZE);
    enemy *older = first_enemy;
    first_enemy = add_enemy(first_enemy, 4960, 4960, enemy_spr, ENEMY_SIZE);
    first_garbage = make_garbage(5000, 5000, 0, 0);
    for (cyclecount = 1; cyclecount < 10; cyclecount++) {
        process_garbage();
        ASSERT_NE(first_garbage, nullptr) << "tick " << cyclecount;
    }
    EXPECT_EQ(first_garbage->ttl, 231);
    EXPECT_NE(first_enemy, older);
    process_garbage();
    EXPECT_EQ(first_garbage, nullptr);
    EXPECT_EQ(first_enemy, older);
    EXPECT_EQ(older->prev, nullptr);
    EXPECT_NE(first_bomb, nullptr);
}

TEST_F(GarbageTest, CharacterIsTestedWhereItMovedTo)
{
    // Outside the box before the tick's move, on its left edge after it.
    first_enemy = add_enemy(nullptr, 5000, 5000, enemy_spr, ENEMY_SIZE);
    first_garbage = make_garbage(4997, 5010, 3, 0);
    cyclecount = 20;
    process_garbage();
    EXPECT_EQ(first_enemy, nullptr);
    EXPECT_EQ(first_garbage, nullptr);

    // And the other way round: inside before, beyond the right edge after.
    first_enemy = add_enemy(nullptr, 5000, 5000, enemy_spr, ENEMY_SIZE);
    first_garbage = make_garbage(5062, 5010, 3, 0);
    process_garbage();
    EXPECT_NE(first_enemy, nullptr);
    EXPECT_NE(first_garbage, nullptr);
}

TEST_F(GarbageTest, DeleteGarbageUnlinksAndReturnsTheHead)
{
    garbage *c = make_garbage(0, 0, 0, 0);
    garbage *b = make_garbage(0, 0, 0, 0);
    garbage *a = make_garbage(0, 0, 0, 0);
    a->next = b;
    b->next = c;
    first_garbage = a;
    garbage stranger = {};

    EXPECT_EQ(delete_garbage(nullptr), a);
    EXPECT_EQ(delete_garbage(&stranger), a);
    EXPECT_EQ(list_length(first_garbage), 3);

    first_garbage = delete_garbage(b);  // the middle
    EXPECT_EQ(first_garbage, a);
    EXPECT_EQ(a->next, c);

    first_garbage = delete_garbage(a);  // the head
    EXPECT_EQ(first_garbage, c);
    EXPECT_EQ(c->next, nullptr);

    garbage *d = make_garbage(0, 0, 0, 0);
    d->next = c;
    first_garbage = d;
    first_garbage = delete_garbage(c);  // the tail
    EXPECT_EQ(first_garbage, d);
    EXPECT_EQ(d->next, nullptr);

    // What is left goes at shutdown; the sanitizer build sees a leak or a double free.
    EXPECT_EQ(free_garbage(first_garbage), 0);
    first_garbage = nullptr;
    EXPECT_EQ(free_garbage(nullptr), 0);
}

// ---- selecting the thrower ----

class SwapTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        tpos = {player.x, player.y};
    }
    void input(int buttons)
    {
        mouse_b = buttons;
        get_input();
        cyclecount++;
    }
};

TEST_F(SwapTest, RightPressSwapsTheWeaponOncePerPress)
{
    const std::vector<std::pair<int, int8_t>> steps = {
        {2, WEAPON_THROWER}, {2, WEAPON_THROWER}, {0, WEAPON_THROWER}, {2, WEAPON_BEAM},
        {0, WEAPON_BEAM},    {2, WEAPON_THROWER}, {0, WEAPON_THROWER},
    };
    for (size_t i = 0; i < steps.size(); i++) {
        SCOPED_TRACE(i);
        input(steps[i].first);
        EXPECT_EQ(player.weapon, steps[i].second);
    }
}

TEST_F(SwapTest, EmptyThrowerCanBeSelectedAndDoesNothing)
{
    // With the thrower empty and the beam reloading, a left press must neither throw
    // nor let the gun shoot the enemy under the crosshair.
    beam.reload = 100;
    first_enemy = add_enemy(nullptr, player.x + crosshair.x - 10, player.y + crosshair.y - 10, enemy_spr, ENEMY_SIZE);
    cyclecount = 0;
    input(2);
    ASSERT_EQ(player.weapon, WEAPON_THROWER);
    for (int i = 0; i < 6; i++)
        input(1);
    EXPECT_EQ(first_garbage, nullptr);
    EXPECT_NE(first_enemy, nullptr);
    EXPECT_EQ(beam.ttl, -1);
    EXPECT_EQ(player.weapon, WEAPON_THROWER);
}

TEST_F(SwapTest, RightPressOnTheLastThrowKeepsTheThrower)
{
    // Emptying hands over to the beam first, then the right press swaps back.
    player.weapon = WEAPON_THROWER;
    asciigarbage.ammo = 1;
    cyclecount = 3;
    input(1 | 2);
    EXPECT_EQ(asciigarbage.ammo, 0);
    EXPECT_EQ(asciigarbage.cooldown, 80);
    EXPECT_NE(first_garbage, nullptr);
    EXPECT_EQ(player.weapon, WEAPON_THROWER);
    EXPECT_EQ(beam.ttl, -1);
}
