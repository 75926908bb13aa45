// Enemies: spawning around the train, walking to it and the fate point each one
// costs on arrival, the hit test the weapons share, removal and freeing.
#include "support.h"

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer keeps its own heap; this is its count of bytes in use.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include <cmath>
#include <cstdlib>

using EnemyListTest = GameTest;

namespace {

// Bytes the heap has handed out and not taken back.
size_t heap_in_use()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// The list read from the head, checking that every prev link mirrors its next.
std::vector<enemy *> walk_list()
{
    std::vector<enemy *> nodes;
    enemy *before = nullptr;
    for (enemy *e = first_enemy; e != nullptr; e = e->next) {
        EXPECT_EQ(e->prev, before) << "prev link of node " << nodes.size();
        nodes.push_back(e);
        before = e;
    }
    return nodes;
}

enemy *push_enemy(int x, int y)
{
    first_enemy = add_enemy(first_enemy, x, y, enemy_spr, ENEMY_SIZE);
    return first_enemy;
}

}  // namespace

// ---- spawning ----

class SpawnTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        tpos = {5000, 31000};
        cyclecount = 1;
    }
};

TEST_F(SpawnTest, ThresholdByYearAndDifficulty)
{
    // The roll spawns when it is at most the log of the year times 20 + 10 per level.
    struct Case {
        int year;
        int threshold[4];  // by difficulty 0 to 3
    };
    const std::vector<Case> cases = {
        {1, {0, 0, 0, 0}},           {2, {13, 20, 27, 34}},       {10, {46, 69, 92, 115}},
        {100, {92, 138, 184, 230}},  {1000, {138, 207, 276, 345}}, {2006, {152, 228, 304, 380}},
    };
    for (const Case &c : cases) {
        for (int level = 0; level < 4; level++) {
            const int t = c.threshold[level];
            for (int roll : {t, t + 1}) {
                SCOPED_TRACE(testing::Message() << "year " << c.year << " level " << level << " roll " << roll);
                current_year = c.year;
                difficulty_level = level;
                // The roll, then the position: (-800, -600) from the train.
                script_draws({10000 + roll, 0, 0});
                generate_enemies();
                const bool spawned = first_enemy != nullptr;
                EXPECT_EQ(spawned, roll == t);
                EXPECT_EQ(draws_taken(), spawned ? 3 : 1);
                if (spawned) {
                    EXPECT_EQ(first_enemy->size, 64);
                    EXPECT_EQ(first_enemy->sprite, enemy_spr);
                    EXPECT_EQ(first_enemy->next, nullptr);
                    EXPECT_EQ(log_lines(), std::vector<std::string>{"[II]  Adding enemy"});
                }
                free_enemies(first_enemy);
                first_enemy = nullptr;
                log_lines();
            }
        }
    }
}

TEST_F(SpawnTest, NothingOnTheFirstTickNorInYearZero)
{
    struct Case {
        const char *name;
        int tick, year;
    };
    const std::vector<Case> cases = {{"first tick", 0, 2006}, {"year 0", 1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cyclecount = c.tick;
        current_year = c.year;
        difficulty_level = 3;
        // A roll of 0 spawns in any year from 1 on.
        script_draws({0, 0, 0});
        generate_enemies();
        EXPECT_EQ(first_enemy, nullptr);
        EXPECT_TRUE(log_lines().empty());
    }
}

TEST_F(SpawnTest, FirstTickDrawsNothing)
{
    cyclecount = 0;
    current_year = 2006;
    script_draws({});
    generate_enemies();
    EXPECT_EQ(draws_taken(), 0);
}

// A position is drawn as x = train x - W + draw % (2 W), then y = train y - H +
// draw % (2 H), and drawn again while it lies in the box of 399 x 299 px round the
// train, edges included. The area follows the screen size (1024 x 768 here); the
// box does not.
TEST_F(SpawnTest, PositionRedrawnWhileInsideTheKeepOutBox)
{
    RESOL_X = 1024;
    RESOL_Y = 768;
    current_year = 2006;
    difficulty_level = 3;  // spawns on a roll of 380 or less
    struct Case {
        const char *name;
        std::vector<int> draws;  // the roll, then x and y until the position is kept
        int x, y;                // where the enemy lands, from the train
    };
    const std::vector<Case> cases = {
        {"right border of the box", {380, 1024 + 399, 768, 0, 0}, -1024, -768},
        {"left border of the box", {380, 1024 - 399, 768 + 299, 2047, 1535}, 1023, 767},
        {"top border of the box", {380, 1024, 768 - 299, 1024 + 400, 768}, 400, 0},
        {"bottom border, then inside, then out", {380, 1024, 768 + 299, 1024, 768, 1024, 768 + 300},
         0, 300},
        {"just right of the box", {380, 1024 + 400, 768}, 400, 0},
        {"just above the box", {380, 1024 + 399, 768 - 300}, 399, -300},
        {"left end of the area", {380, 0, 1535}, -1024, 767},
        {"a draw past twice the width wraps round", {380, 2048 + 5, 768 * 2 + 1535}, -1019, 767},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        script_draws(c.draws);
        generate_enemies();
        EXPECT_EQ(draws_taken(), static_cast<int>(c.draws.size()));
        ASSERT_NE(first_enemy, nullptr);
        EXPECT_EQ(first_enemy->x - tpos.x, c.x);
        EXPECT_EQ(first_enemy->y - tpos.y, c.y);
        free_enemies(first_enemy);
        first_enemy = nullptr;
    }
}

TEST_F(SpawnTest, ManySpawnsLieInTheAreaOutsideTheBox)
{
    current_year = 2006;
    difficulty_level = 3;
    int left = 0, right = 0, above = 0, below = 0;
    for (unsigned seed = 1; seed <= 20; seed++) {
        srand(seed);
        for (cyclecount = 1; cyclecount <= 2000; cyclecount++)
            generate_enemies();
    }
    const int spawned = list_length(first_enemy);
    EXPECT_GT(spawned, 1000);  // about 3.8 in every 100 ticks
    for (const enemy *e = first_enemy; e != nullptr; e = e->next) {
        const int dx = e->x - tpos.x, dy = e->y - tpos.y;
        ASSERT_TRUE(dx >= -800 && dx <= 799 && dy >= -600 && dy <= 599) << dx << ", " << dy;
        ASSERT_FALSE(std::abs(dx) <= 399 && std::abs(dy) <= 299) << dx << ", " << dy;
        left += dx < -399;
        right += dx > 399;
        above += dy < -299;
        below += dy > 299;
    }
    // Every side of the area is used.
    EXPECT_GT(left, spawned / 8);
    EXPECT_GT(right, spawned / 8);
    EXPECT_GT(above, spawned / 8);
    EXPECT_GT(below, spawned / 8);
}

// ---- the list ----

TEST_F(EnemyListTest, AddEnemyLinksAtTheHeadAndLogs)
{
    enemy *older = add_enemy(nullptr, 10, -20, bomb_spr, 32);
    ASSERT_NE(older, nullptr);
    EXPECT_EQ(older->x, 10);
    EXPECT_EQ(older->y, -20);
    EXPECT_EQ(older->sprite, bomb_spr);
    EXPECT_EQ(older->size, 32);
    EXPECT_EQ(older->next, nullptr);
    EXPECT_EQ(older->prev, nullptr);

    enemy *newer = add_enemy(older, 7, 8, enemy_spr, 64);
    EXPECT_EQ(newer->next, older);
    EXPECT_EQ(newer->prev, nullptr);
    EXPECT_EQ(older->prev, newer);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"[II]  Adding enemy", "[II]  Adding enemy"}));
    first_enemy = newer;
}

TEST_F(EnemyListTest, EnemyUnderCursorTakesTheBoxWithItsEdges)
{
    push_enemy(100, 200);
    const enemy *e = first_enemy;
    struct Case {
        int x, y;
        bool inside;
    };
    const std::vector<Case> cases = {
        {100, 200, true}, {164, 264, true}, {164, 200, true}, {100, 264, true}, {132, 232, true},
        {99, 232, false}, {165, 232, false}, {132, 199, false}, {132, 265, false}, {165, 265, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        EXPECT_EQ(enemy_under_cursor(c.x, c.y), c.inside ? e : nullptr);
    }
}

TEST_F(EnemyListTest, EnemyUnderCursorFindsTheNewestFirst)
{
    EXPECT_EQ(enemy_under_cursor(0, 0), nullptr);
    enemy *oldest = push_enemy(0, 0);
    enemy *middle = push_enemy(40, 40);
    enemy *newest = push_enemy(60, 0);
    EXPECT_EQ(enemy_under_cursor(64, 64), newest);  // in all three
    EXPECT_EQ(enemy_under_cursor(50, 50), middle);  // in the older two
    EXPECT_EQ(enemy_under_cursor(10, 10), oldest);
    EXPECT_EQ(enemy_under_cursor(200, 200), nullptr);
}

TEST_F(EnemyListTest, DeleteEnemyUnlinksAndReturnsTheHead)
{
    struct Case {
        const char *name;
        int size;     // enemies in the list, newest first
        int removed;  // index of the one removed
    };
    const std::vector<Case> cases = {
        {"head", 3, 0}, {"middle", 3, 1}, {"tail", 3, 2}, {"only", 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < c.size; i++)
            push_enemy(i * 100, 0);
        std::vector<enemy *> expected = walk_list();
        enemy *gone = expected[c.removed];
        expected.erase(expected.begin() + c.removed);

        first_enemy = delete_enemy(gone);
        EXPECT_EQ(walk_list(), expected);
        EXPECT_EQ(first_enemy, expected.empty() ? nullptr : expected.front());

        free_enemies(first_enemy);
        first_enemy = nullptr;
    }
}

TEST_F(EnemyListTest, DeleteNullLeavesTheListAlone)
{
    enemy *head = push_enemy(0, 0);
    push_enemy(5, 5);
    head = first_enemy;
    EXPECT_EQ(delete_enemy(nullptr), head);
    EXPECT_EQ(list_length(first_enemy), 2);
}

TEST_F(EnemyListTest, FreeEnemiesReleasesEveryNode)
{
    constexpr int n = 2000;
    EXPECT_EQ(free_enemies(nullptr), 0);
    enemy *head = nullptr;
    for (int i = 0; i < n; i++)
        head = add_enemy(head, i, i, enemy_spr, ENEMY_SIZE);
    log_lines();
    const size_t in_use = heap_in_use();
    EXPECT_EQ(free_enemies(head), 0);
    const size_t after = heap_in_use();
    EXPECT_GE(in_use - after, n * sizeof(enemy));
}

// ---- walking and contact ----

// Enemies placed by the offsets of their reference point (corner + 32) from the
// point they walk to (the train's part corner + 45). The train's part is the second
// of the track and tpos lies elsewhere, so the wrong target shows.
class WalkTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        build_track("-\\");
        train_pos = railroad->next;
        tpos = {train_pos->x - 300, train_pos->y + 200};
        log_lines();
    }

    enemy *at(int dx, int dy) { return push_enemy(train_pos->x + 45 + dx - 32, train_pos->y + 45 + dy - 32); }
    int dx_of(const enemy *e) const { return e->x + 32 - (train_pos->x + 45); }
    int dy_of(const enemy *e) const { return e->y + 32 - (train_pos->y + 45); }
};

TEST_F(WalkTest, AlignedEnemiesStepStraightWithoutDrawing)
{
    struct Case {
        int dx, dy;
        int step_x, step_y;
    };
    const std::vector<Case> cases = {
        {60, 5, -1, 0},   {-60, 5, 1, 0},   {5, 60, 0, -1},   {5, -60, 0, 1},   {60, 20, -1, 0},
        {60, -20, -1, 0}, {-20, 60, 0, -1}, {20, -60, 0, 1},  {40, 0, -1, 0},   {-40, 0, 1, 0},
        {0, 40, 0, -1},   {0, -40, 0, 1},   {700, 0, -1, 0},  {0, -900, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "offsets (" << c.dx << ", " << c.dy << ")");
        enemy *e = at(c.dx, c.dy);
        script_draws({});
        move_enemies();
        ASSERT_EQ(first_enemy, e);
        EXPECT_EQ(dx_of(e), c.dx + c.step_x);
        EXPECT_EQ(dy_of(e), c.dy + c.step_y);
        EXPECT_EQ(life, 100);
        EXPECT_EQ(draws_taken(), 0);
        first_enemy = delete_enemy(e);
    }
}

// Off both axes, an enemy takes a draw for x, then one for y, and steps a pixel
// towards the train on an axis whose draw % 10 is 7 or less (8 in 10).
TEST_F(WalkTest, OffEnemiesStepEachAxisOnItsOwnDraw)
{
    struct Case {
        int dx, dy;
        int draw_x, draw_y;
        int step_x, step_y;
    };
    const std::vector<Case> cases = {
        {50, -50, 7, 8, -1, 0},   {50, -50, 18, 17, 0, 1},  {-45, 45, 0, 10, 1, -1},
        {60, 21, 9, 29, 0, 0},    {-21, -60, 27, 37, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "offsets (" << c.dx << ", " << c.dy << "), draws " << c.draw_x
                                        << ", " << c.draw_y);
        enemy *e = at(c.dx, c.dy);
        script_draws({c.draw_x, c.draw_y});
        move_enemies();
        ASSERT_EQ(first_enemy, e);
        EXPECT_EQ(draws_taken(), 2);
        EXPECT_EQ(dx_of(e), c.dx + c.step_x);
        EXPECT_EQ(dy_of(e), c.dy + c.step_y);
        first_enemy = delete_enemy(e);
    }
}

TEST_F(WalkTest, ContactWithinThirtyNineCostsAFatePoint)
{
    struct Case {
        int dx, dy;
        bool reached;
    };
    const std::vector<Case> cases = {
        {39, -39, true},  {-39, 39, true},  {0, 0, true},      {30, 30, true},    {-25, 39, true},
        {40, 0, false},   {0, -40, false},  {39, 40, false},   {-40, -39, false}, {45, 45, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "offsets (" << c.dx << ", " << c.dy << ")");
        life = 100;
        enemy *e = at(c.dx, c.dy);
        srand(3);
        move_enemies();
        EXPECT_EQ(life, c.reached ? 99 : 100);
        EXPECT_EQ(first_enemy, c.reached ? nullptr : e);
        if (!c.reached)
            first_enemy = delete_enemy(e);
    }
    // Contact logs nothing: the only lines are those of the adding.
    EXPECT_EQ(log_lines(), std::vector<std::string>(cases.size(), "[II]  Adding enemy"));
}

TEST_F(WalkTest, ContactIsJudgedBeforeTheStep)
{
    enemy *e = at(40, 0);
    move_enemies();
    ASSERT_EQ(first_enemy, e);
    EXPECT_EQ(dx_of(e), 39);
    EXPECT_EQ(life, 100);
    move_enemies();
    EXPECT_EQ(first_enemy, nullptr);
    EXPECT_EQ(life, 99);
}

TEST_F(WalkTest, EveryArrivalCostsAPointAndTheRestStayLinked)
{
    life = 2;
    at(10, -10);
    enemy *far_old = at(300, 0);
    at(0, 0);
    at(-39, 39);
    enemy *far_new = at(0, 300);
    at(39, 39);
    move_enemies();
    EXPECT_EQ(life, -2);
    EXPECT_EQ(walk_list(), (std::vector<enemy *>{far_new, far_old}));
}

TEST_F(WalkTest, EnemiesWalkOnOddTicksOnly)
{
    enemy *e = at(200, 0);
    for (cyclecount = 1; cyclecount <= 7; cyclecount++) {
        main_loop();
        SCOPED_TRACE(testing::Message() << "after tick " << cyclecount);
        EXPECT_EQ(dx_of(e), 200 - (cyclecount + 1) / 2);
        EXPECT_EQ(dy_of(e), 0);
    }
}
