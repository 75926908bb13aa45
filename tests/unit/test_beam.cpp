// The Eradicator Beam and the standard gun: firing, the 800-step walk that removes
// the enemies on the line, the 21 walking ticks, the reload, and which of the two a
// left click uses.
#include "support.h"

#include <cmath>
#include <functional>
#include <limits>

namespace {

constexpr int X0 = 4000, Y0 = 30000;  // where init_player puts the player

// A one-pixel target: a node whose box is the single point (x, y), so that a hit
// tells exactly which point the beam tested.
enemy *probe(int x, int y)
{
    first_enemy = add_enemy(first_enemy, x, y, enemy_spr, 0);
    return first_enemy;
}

bool alive(const enemy *target)
{
    for (const enemy *e = first_enemy; e != nullptr; e = e->next)
        if (e == target)
            return true;
    return false;
}

void clear_enemies()
{
    free_enemies(first_enemy);
    first_enemy = nullptr;
}

}  // namespace

class BeamTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        log_lines();
    }

    void fire_at(int cx, int cy)
    {
        crosshair = {cx, cy};
        fire_beam();
    }
};

// ---- firing ----

TEST_F(BeamTest, FiringStoresTheShot)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        int cx, cy;
        float slope;  // NaN for the crosshair on the player
        bool leftwards;
    };
    const std::vector<Case> cases = {
        {20, -50, -2.5f, false},      {-30, 30, -1.0f, true},          {200, 37, 37.0f / 200.0f, false},
        {-7, -100, 100.0f / 7.0f, true}, {0, 40, inf, false},          {0, -40, -inf, false},
        {0, 0, NAN, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "crosshair (" << c.cx << ", " << c.cy << ")");
        player.x = X0 + c.cx * 3;  // anywhere; the beam starts where the player stands
        player.y = Y0 - c.cy;
        beam = {1, 2, 7, 0.5f, 0.0f, 0.75f, 3};
        crosshair = {c.cx, c.cy};
        fire_beam();
        EXPECT_EQ(beam.ttl, 20);
        EXPECT_EQ(beam.x, player.x);
        EXPECT_EQ(beam.y, player.y);
        if (std::isnan(c.slope))
            EXPECT_TRUE(std::isnan(beam.slope)) << beam.slope;
        else
            EXPECT_FLOAT_EQ(beam.slope, c.slope);
        if (c.leftwards)
            EXPECT_FLOAT_EQ(beam.dir, -0.05f);
        else
            EXPECT_EQ(beam.dir, 0.0f);
        EXPECT_EQ(beam.frac, 0.0f);
        EXPECT_EQ(beam.reload, 160);
        EXPECT_EQ(log_lines(), std::vector<std::string>{"[DD]  Beam fired !"});
    }
}

// ---- the walk ----

// Lines whose tested points can be told exactly: the point after step k (k even,
// 2 to 800; the steps counted from 1 here) for a beam fired from (X0, Y0).
TEST_F(BeamTest, WalkTestsEveryOtherPointOfTheLine)
{
    struct Case {
        const char *name;
        int cx, cy;
        std::function<point(int)> after;
    };
    const std::vector<Case> cases = {
        // -2.5 a step: at an even step y + remainder is whole, so y is on the line.
        {"start crosshair, right and up", 20, -50, [](int k) { return point{X0 + k, Y0 - 5 * k / 2}; }},
        {"left and down", -30, 30, [](int k) { return point{X0 - k, Y0 + k}; }},
        {"right and down", 40, 40, [](int k) { return point{X0 + k, Y0 + k}; }},
        {"flat right", 50, 0, [](int k) { return point{X0 + k, Y0}; }},
        {"flat left", -50, 0, [](int k) { return point{X0 - k, Y0}; }},
        // A third of a pixel a step: y climbs one every third step.
        {"a third down", 60, 20, [](int k) { return point{X0 + k, Y0 + k / 3}; }},
        {"crosshair on the player: straight down", 0, 0, [](int k) { return point{X0, Y0 + k}; }},
        {"aim straight below", 0, 40, [](int k) { return point{X0, Y0 + k}; }},
        {"aim straight above", 0, -40, [](int k) { return point{X0, Y0 - k}; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fire_at(c.cx, c.cy);
        player.x += 300;  // the beam does not follow the player
        player.y -= 200;
        std::vector<enemy *> tested, untested;
        for (int k = 2; k <= 800; k += 2) {
            const point p = c.after(k);
            tested.push_back(probe(p.x, p.y));
        }
        for (int k : {0, 1, 802}) {
            const point p = c.after(k);
            untested.push_back(probe(p.x, p.y));
        }
        process_beam();
        for (size_t i = 0; i < tested.size(); i++)
            EXPECT_FALSE(alive(tested[i])) << "not hit after step " << 2 * (i + 1);
        EXPECT_TRUE(alive(untested[0])) << "the origin was tested";
        EXPECT_TRUE(alive(untested[1])) << "the point after the first step was tested";
        EXPECT_TRUE(alive(untested[2])) << "the walk ran past 800 steps";
        clear_enemies();
        player.x = X0;
        player.y = Y0;
    }
}

// For any slope: x moves one pixel a step towards the crosshair's side, only the
// even-numbered points are tested, each within a pixel of the exact line, and the
// walk's end plus the remainder it keeps lies on the line.
TEST_F(BeamTest, WalkKeepsToAnyLine)
{
    struct Case {
        int cx, cy;
    };
    const std::vector<Case> cases = {
        {200, 37}, {-77, -19}, {150, 1}, {-9, 200}, {13, -170}, {-110, 45}, {40, -110}, {100, 170}, {-60, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "crosshair (" << c.cx << ", " << c.cy << ")");
        fire_at(c.cx, c.cy);
        const int side = c.cx < 0 ? -1 : 1;
        const double per_column = static_cast<double>(c.cy) / std::abs(c.cx);  // y per px of x towards the aim
        const auto line_y = [&](int k) { return Y0 + per_column * k; };
        // A column of one-pixel targets around the line at every x from the origin on.
        struct target {
            enemy *e;
            int y;
        };
        std::vector<std::vector<target>> columns;
        for (int k = 0; k <= 802; k++) {
            columns.emplace_back();
            const int mid = static_cast<int>(std::lround(line_y(k)));
            for (int y = mid - 2; y <= mid + 2; y++)
                columns.back().push_back({probe(X0 + side * k, y), y});
        }
        process_beam();
        int end_y = 0;
        for (int k = 0; k <= 802; k++) {
            int hits = 0;
            for (const target &t : columns[k]) {
                if (alive(t.e))
                    continue;
                hits++;
                EXPECT_LT(std::fabs(t.y - line_y(k)), 1.0) << "at column " << k;
                if (k == 800)
                    end_y = t.y;
            }
            EXPECT_EQ(hits, k % 2 == 0 && k >= 2 && k <= 800 ? 1 : 0) << "at column " << k;
        }
        EXPECT_NEAR(end_y + beam.frac, line_y(800), 0.01);
        EXPECT_LT(std::fabs(beam.frac), 1.0f);
        clear_enemies();
    }
}

TEST_F(BeamTest, RemainderCarriesToTheNextWalk)
{
    // A third of a pixel a step: 800 steps leave two thirds, which the next walk
    // starts from, so its line lies one pixel lower at the first tested point.
    fire_at(60, 20);
    enemy *first_line = probe(X0 + 2, Y0);
    enemy *second_line = probe(X0 + 2, Y0 + 1);
    process_beam();
    EXPECT_FALSE(alive(first_line));
    EXPECT_TRUE(alive(second_line));
    EXPECT_NEAR(beam.frac, 2.0 / 3.0, 1e-3);
    process_beam();
    EXPECT_FALSE(alive(second_line));
    EXPECT_NEAR(beam.frac, 1.0 / 3.0, 1e-3);
}

TEST_F(BeamTest, OneEnemyPerTestedPointNewestFirst)
{
    fire_at(50, 0);
    enemy *older = probe(X0 + 2, Y0);
    enemy *newer = probe(X0 + 2, Y0);
    process_beam();
    EXPECT_FALSE(alive(newer));
    EXPECT_TRUE(alive(older));
    process_beam();
    EXPECT_FALSE(alive(older));

    // Full-sized enemies on top of each other: the next tested point takes the other.
    clear_enemies();
    first_enemy = add_enemy(first_enemy, X0 + 10, Y0 - 32, enemy_spr, ENEMY_SIZE);
    first_enemy = add_enemy(first_enemy, X0 + 10, Y0 - 20, enemy_spr, ENEMY_SIZE);
    process_beam();
    EXPECT_EQ(first_enemy, nullptr);
}

TEST_F(BeamTest, EnemyReachingOnePixelPastTheOriginIsSpared)
{
    struct Case {
        const char *name;
        int cx, cy;
        int ex, ey;  // the enemy's corner relative to the origin
        bool hit;
    };
    const std::vector<Case> cases = {
        {"right, box ends 1 px right", 50, 0, -63, -32, false},
        {"right, box ends 2 px right", 50, 0, -62, -32, true},
        {"left, box ends 1 px left", -50, 0, -1, -32, false},
        {"left, box ends 2 px left", -50, 0, -2, -32, true},
        {"down, box ends 1 px below", 0, 0, -32, -63, false},
        {"down, box ends 2 px below", 0, 0, -32, -62, true},
        {"up, box ends 1 px above", 0, -40, -32, -1, false},
        {"up, box ends 2 px above", 0, -40, -32, -2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fire_at(c.cx, c.cy);
        first_enemy = add_enemy(first_enemy, X0 + c.ex, Y0 + c.ey, enemy_spr, ENEMY_SIZE);
        enemy *e = first_enemy;
        for (int tick = 0; tick < 21; tick++)
            process_beam();
        EXPECT_EQ(alive(e), !c.hit);
        clear_enemies();
    }
}

// ---- lifetime and reload ----

TEST_F(BeamTest, WalksOnTwentyOneTicksAndReloadsInOneHundredSixty)
{
    // No beam yet: nothing is walked and the reload stays at 0.
    enemy *bystander = probe(X0, Y0 + 2);
    process_beam();
    EXPECT_TRUE(alive(bystander));
    EXPECT_EQ(beam.ttl, -1);
    EXPECT_EQ(beam.reload, 0);

    fire_at(0, 0);
    player.y += 500;  // the player walks away: the beam stays where it was fired
    ASSERT_EQ(beam.ttl, 20);
    for (int tick = 1; tick <= 170; tick++) {
        SCOPED_TRACE(testing::Message() << "tick " << tick);
        // A fresh enemy steps onto the line before every tick.
        clear_enemies();
        enemy *walker = probe(X0, Y0 + 2);
        process_beam();
        EXPECT_EQ(alive(walker), tick > 21);
        EXPECT_EQ(beam.ttl, tick <= 20 ? 20 - tick : -1);
        EXPECT_EQ(beam.reload, tick <= 160 ? 160 - tick : 0);
    }
}

// ---- left button: beam or gun ----

class LeftButtonTest : public BeamTest {
protected:
    void SetUp() override
    {
        BeamTest::SetUp();
        cyclecount = 2;  // even: the crosshair does not follow the mouse this tick
        crosshair = {20, -50};
    }

    // Two enemies under the aim point; it lies on the newer one's bottom-right corner.
    void enemies_at_aim()
    {
        const int ax = player.x + crosshair.x, ay = player.y + crosshair.y;
        older_ = add_enemy(nullptr, ax - 30, ay - 30, enemy_spr, ENEMY_SIZE);
        first_enemy = newer_ = add_enemy(older_, ax - 64, ay - 64, enemy_spr, ENEMY_SIZE);
        log_lines();
    }

    enemy *older_ = nullptr, *newer_ = nullptr;
};

TEST_F(LeftButtonTest, ReloadDecidesBetweenBeamAndGun)
{
    struct Case {
        const char *name;
        int8_t weapon;
        int reload;
        bool held_before, down;
        bool fires_beam, shoots_gun;
    };
    const std::vector<Case> cases = {
        {"new press, beam ready", WEAPON_BEAM, 0, false, true, true, false},
        {"new press, reload 1", WEAPON_BEAM, 1, false, true, false, true},
        {"new press, reload 160", WEAPON_BEAM, 160, false, true, false, true},
        {"held, beam ready", WEAPON_BEAM, 0, true, true, false, false},
        {"held, reloading", WEAPON_BEAM, 80, true, true, false, false},
        {"button up", WEAPON_BEAM, 80, true, false, false, false},
        {"thrower selected, reloading", WEAPON_THROWER, 80, false, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        enemies_at_aim();
        player.weapon = c.weapon;
        beam = {0, 0, -1, 0.0f, 0.0f, 0.0f, static_cast<int16_t>(c.reload)};
        last_mouse_b = c.held_before ? LATCH_LEFT : 0;
        mouse_b = c.down ? 1 : 0;
        get_input();

        EXPECT_EQ(beam.ttl, c.fires_beam ? 20 : -1);
        EXPECT_EQ(beam.reload, c.fires_beam ? 160 : c.reload);
        EXPECT_EQ(log_lines(), c.fires_beam ? std::vector<std::string>{"[DD]  Beam fired !"}
                                            : std::vector<std::string>{});
        EXPECT_EQ(alive(newer_), !c.shoots_gun);
        EXPECT_TRUE(alive(older_));
        EXPECT_EQ(last_mouse_b & LATCH_LEFT, c.down ? LATCH_LEFT : 0);
        clear_enemies();
    }
}

TEST_F(LeftButtonTest, GunMissesQuietly)
{
    first_enemy = add_enemy(nullptr, player.x + crosshair.x + 1, player.y + crosshair.y, enemy_spr, ENEMY_SIZE);
    enemy *beside = first_enemy;
    beam.reload = 50;
    mouse_b = 1;
    get_input();
    EXPECT_EQ(first_enemy, beside);
    EXPECT_EQ(beam.reload, 50);
    EXPECT_EQ(beam.ttl, -1);
}

TEST_F(LeftButtonTest, HoldingFiresOnceAndTheNextPressShootsTheGun)
{
    mouse_b = 1;
    get_input();
    ASSERT_EQ(beam.ttl, 20);
    // Held while the beam runs out; nothing fires again.
    for (int tick = 0; tick < 30; tick++) {
        process_beam();
        get_input();
    }
    ASSERT_EQ(beam.ttl, -1);
    ASSERT_EQ(beam.reload, 130);
    EXPECT_EQ(log_lines().size(), 1u);
    enemies_at_aim();
    get_input();
    EXPECT_TRUE(alive(newer_));

    mouse_b = 0;
    get_input();
    mouse_b = 1;
    get_input();
    EXPECT_FALSE(alive(newer_));
    EXPECT_TRUE(alive(older_));
    EXPECT_EQ(beam.ttl, -1);
    EXPECT_EQ(beam.reload, 130);
}

TEST_F(LeftButtonTest, GunAtReloadOneThenBeamOnceReloaded)
{
    enemies_at_aim();
    beam.reload = 1;
    mouse_b = 1;
    get_input();
    EXPECT_FALSE(alive(newer_));
    EXPECT_EQ(beam.ttl, -1);

    mouse_b = 0;
    get_input();
    process_beam();
    EXPECT_EQ(beam.reload, 0);
    mouse_b = 1;
    get_input();
    EXPECT_EQ(beam.ttl, 20);
    EXPECT_EQ(beam.reload, 160);
    EXPECT_TRUE(alive(older_));  // the beam walks only on the next tick
}
