// The bombs: their scattering along the track, the reach of the defusing player,
// removal from both ends of the list, the detonation walk and the defusal held
// through get_input.
#include "support.h"

#include <cstdlib>
#include <string>
#include <vector>

using BombsTest = GameTest;

namespace {

struct spot {
    int x, y;
    bool operator==(const spot &o) const { return x == o.x && y == o.y; }
};

std::vector<spot> bombs_head_to_tail()
{
    std::vector<spot> out;
    for (const enemy *b = first_bomb; b != nullptr; b = b->next)
        out.push_back({b->x, b->y});
    return out;
}

// The list read from last_bomb back along prev, turned round to read head first,
// so it matches bombs_head_to_tail() only when both directions are linked right.
std::vector<spot> bombs_tail_to_head_reversed()
{
    std::vector<spot> out;
    for (const enemy *b = last_bomb; b != nullptr; b = b->prev)
        out.insert(out.begin(), spot{b->x, b->y});
    return out;
}

void expect_list_consistent()
{
    EXPECT_EQ(first_bomb == nullptr, last_bomb == nullptr);
    if (first_bomb != nullptr) {
        EXPECT_EQ(first_bomb->prev, nullptr);
        EXPECT_EQ(last_bomb->next, nullptr);
    }
    EXPECT_EQ(bombs_head_to_tail(), bombs_tail_to_head_reversed());
}

// Bombs are laid tail first, as the scattering lays them in track order.
void lay_bombs(const std::vector<spot> &track_order)
{
    for (const spot &s : track_order) {
        first_bomb = add_enemy(first_bomb, s.x, s.y, bomb_spr, BOMB_SIZE);
        if (last_bomb == nullptr)
            last_bomb = first_bomb;
    }
}

std::vector<const rail_part *> parts()
{
    std::vector<const rail_part *> out;
    for (const rail_part *p = railroad; p != nullptr; p = p->next)
        out.push_back(p);
    return out;
}

}  // namespace

// ---- scattering ----

// Every part of the track takes one draw; the first six never carry a bomb, even
// on a draw whose two low bits are clear.
TEST_F(BombsTest, ShortTracksGetNoBombButEveryPartTakesADraw)
{
    for (const std::string kinds : {"-", "------", "-/-\\|V"}) {
        SCOPED_TRACE(kinds);
        build_track(kinds);
        script_draws(std::vector<int>(kinds.size(), 0));
        generate_bombs();
        EXPECT_EQ(first_bomb, nullptr);
        EXPECT_EQ(last_bomb, nullptr);
        EXPECT_EQ(draws_taken(), static_cast<int>(kinds.size()));
        free_railroad(railroad);
        railroad = train_pos = nullptr;
    }
}

// Past the sixth part, a part whose draw has both low bits clear takes a bomb at
// (corner x + next-but-one draw % 50, corner y + next draw % 50); the list runs
// newest first, so the bomb farthest along the track is its head.
TEST_F(BombsTest, BombsLieWhereTheDrawsPutThemNewestFirst)
{
    build_track("---------");  // corners 96 px apart from (4000, 30000)
    script_draws({0, 0, 0, 0, 0, 0,  // parts 0 to 5: no bomb
                  4, 73, 110,        // part 6, at (4576, 30000): y + 23, x + 10
                  1,                 // part 7: a low bit set, no bomb
                  8, 49, 50});       // part 8, at (4768, 30000): y + 49, x + 0
    generate_bombs();
    EXPECT_EQ(draws_taken(), 13);
    EXPECT_EQ(bombs_head_to_tail(), (std::vector<spot>{{4768, 30049}, {4586, 30023}}));
    expect_list_consistent();
    ASSERT_NE(last_bomb, nullptr);
    EXPECT_EQ(last_bomb->x, 4586);
    EXPECT_EQ(last_bomb->y, 30023);
    for (const enemy *b = first_bomb; b != nullptr; b = b->next) {
        EXPECT_EQ(b->sprite, bomb_spr);
        EXPECT_EQ(b->size, 32);
    }
}

TEST_F(BombsTest, RealTrackBombsStayInTheirPartsSquarePastTheSixthPart)
{
    build_railroad(77);
    const std::vector<const rail_part *> track = parts();
    ASSERT_NE(first_bomb, nullptr);
    // Walking from the tail along prev goes the train's way: each bomb lies in the
    // 50 x 50 square of a later part than the bomb before it.
    size_t from = 6;
    for (const enemy *b = last_bomb; b != nullptr; b = b->prev) {
        size_t k = from;
        while (k < track.size() && !(b->x >= track[k]->x && b->x < track[k]->x + 50 &&
                                     b->y >= track[k]->y && b->y < track[k]->y + 50))
            k++;
        ASSERT_LT(k, track.size()) << "bomb at " << b->x << "," << b->y << " in no part's square";
        from = k + 1;
    }
    expect_list_consistent();
}

// ---- reach ----

TEST_F(BombsTest, BombNearPlayerReachesTwentyNinePixelsFromTheCentre)
{
    lay_bombs({{1000, 2000}});  // centre (1016, 2016)
    struct reach_case {
        int x, y;
        bool found;
    };
    const std::vector<reach_case> cases = {
        {1016, 2016, true},  {1016 + 29, 2016 + 29, true}, {1016 - 29, 2016 - 29, true},
        {1016 + 30, 2016, false}, {1016 - 30, 2016, false},  {1016, 2016 + 30, false},
        {1016, 2016 - 30, false}, {1016 + 29, 2016 - 30, false},
    };
    for (const reach_case &c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(bomb_near_player(c.x, c.y), c.found ? first_bomb : nullptr);
    }
    // An exploded bomb is found at its shifted place like any other.
    first_bomb->sprite = bombexp_spr;
    first_bomb->x -= 85;
    first_bomb->y -= 85;
    EXPECT_EQ(bomb_near_player(1016 - 85, 2016 - 85), first_bomb);
    EXPECT_EQ(bomb_near_player(1016, 2016), nullptr);
}

TEST_F(BombsTest, BombNearPlayerTakesTheFirstFromTheHeadAndNullOnEmpty)
{
    EXPECT_EQ(bomb_near_player(4000, 30000), nullptr);
    lay_bombs({{1000, 2000}, {1010, 2000}});
    EXPECT_EQ(bomb_near_player(1020, 2016), first_bomb);
    EXPECT_EQ(bomb_near_player(987, 2016), last_bomb) << "only the older one in reach";
}

// ---- removal ----

TEST_F(BombsTest, DeleteBombKeepsBothEndsRight)
{
    const std::vector<spot> laid = {{10, 0}, {20, 0}, {30, 0}};  // list: 30, 20, 10
    struct removal {
        const char *name;
        int index;  // from the head; -1 for NULL
        std::vector<spot> left;
    };
    const std::vector<removal> cases = {
        {"head", 0, {{20, 0}, {10, 0}}},
        {"middle", 1, {{30, 0}, {10, 0}}},
        {"tail", 2, {{30, 0}, {20, 0}}},
        {"null", -1, {{30, 0}, {20, 0}, {10, 0}}},
    };
    for (const removal &c : cases) {
        SCOPED_TRACE(c.name);
        lay_bombs(laid);
        enemy *victim = first_bomb;
        for (int i = 0; i < c.index; i++)
            victim = victim->next;
        first_bomb = delete_bomb(c.index < 0 ? nullptr : victim);
        EXPECT_EQ(bombs_head_to_tail(), c.left);
        expect_list_consistent();
        free_enemies(first_bomb);
        first_bomb = last_bomb = nullptr;
    }
}

TEST_F(BombsTest, DeletingTheOnlyBombEmptiesBothEnds)
{
    lay_bombs({{5, 5}});
    ASSERT_EQ(first_bomb, last_bomb);
    first_bomb = delete_bomb(first_bomb);
    EXPECT_EQ(first_bomb, nullptr);
    EXPECT_EQ(last_bomb, nullptr);
    EXPECT_EQ(delete_bomb(nullptr), nullptr);
}

// ---- detonation ----

class Detonation : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        tpos = {5000, 30000};
        life = 100;
    }
};

TEST_F(Detonation, BlastReachesFortyNinePixelsOnEachAxis)
{
    struct blast {
        int dx, dy;
        bool explodes;
    };
    const std::vector<blast> cases = {
        {0, 0, true},    {49, 49, true},   {-49, -49, true}, {49, -49, true},
        {50, 0, false},  {-50, 0, false},  {0, 50, false},   {0, -50, false},
        {49, 50, false}, {150, 0, false},
    };
    for (const blast &c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
        life = 100;
        lay_bombs({{tpos.x + c.dx, tpos.y + c.dy}});
        detonate_bombs();
        ASSERT_NE(first_bomb, nullptr);
        if (c.explodes) {
            EXPECT_EQ(first_bomb->sprite, bombexp_spr);
            EXPECT_EQ(first_bomb->x, tpos.x + c.dx - 85);
            EXPECT_EQ(first_bomb->y, tpos.y + c.dy - 85);
            EXPECT_EQ(life, 96);
        } else {
            EXPECT_EQ(first_bomb->sprite, bomb_spr);
            EXPECT_EQ(first_bomb->x, tpos.x + c.dx);
            EXPECT_EQ(first_bomb->y, tpos.y + c.dy);
            EXPECT_EQ(life, 100);
        }
        free_enemies(first_bomb);
        first_bomb = last_bomb = nullptr;
    }
}

TEST_F(Detonation, WalkFromTheTailStopsAtTheFirstBombOutsideTheBand)
{
    // The tail bomb is harmless but decides whether the walk goes on to the bomb
    // lying on the train.
    struct band {
        int tail_dx;
        bool walked;
    };
    const std::vector<band> cases = {{199, true}, {-199, true}, {200, false}, {-200, false}};
    for (const band &c : cases) {
        SCOPED_TRACE(c.tail_dx);
        life = 100;
        lay_bombs({{tpos.x + c.tail_dx, tpos.y + 400}, {tpos.x, tpos.y}});
        detonate_bombs();
        EXPECT_EQ(first_bomb->sprite == bombexp_spr, c.walked);
        EXPECT_EQ(life, c.walked ? 96 : 100);
        EXPECT_EQ(last_bomb->sprite, bomb_spr);
        free_enemies(first_bomb);
        first_bomb = last_bomb = nullptr;
    }
}

TEST_F(Detonation, TwoBombsInTheBlastCostEightPoints)
{
    lay_bombs({{tpos.x - 10, tpos.y + 5}, {tpos.x + 30, tpos.y - 40}});
    detonate_bombs();
    EXPECT_EQ(life, 92);
    EXPECT_EQ(first_bomb->sprite, bombexp_spr);
    EXPECT_EQ(last_bomb->sprite, bombexp_spr);
}

TEST_F(Detonation, ExplodedBombIsClearedOnceAndNotJudgedAgain)
{
    // Exploded at an earlier check and still lying on the train: cleared away,
    // with no further cost; the live bomb behind it is still examined.
    lay_bombs({{tpos.x, tpos.y}, {tpos.x + 20, tpos.y}});
    last_bomb->sprite = bombexp_spr;
    detonate_bombs();
    EXPECT_EQ(life, 96);
    ASSERT_EQ(first_bomb, last_bomb);
    EXPECT_EQ(first_bomb->x, tpos.x + 20 - 85);
    expect_list_consistent();

    detonate_bombs();
    EXPECT_EQ(first_bomb, nullptr);
    EXPECT_EQ(last_bomb, nullptr);
    EXPECT_EQ(life, 96);
    detonate_bombs();  // an empty list: nothing to do
    EXPECT_EQ(life, 96);
}

TEST_F(BombsTest, BombsNearTheTrainAreCheckedEveryFiftyTicks)
{
    build_track(std::string(30, '-'));
    main_loop();  // tick 0 puts the train on its track
    cyclecount++;
    lay_bombs({{tpos.x, tpos.y}});
    const enemy *bomb = first_bomb;
    std::vector<int> life_at(151), bombs_at(151);
    for (; cyclecount <= 150; cyclecount++) {
        main_loop();
        life_at[cyclecount] = life;
        bombs_at[cyclecount] = first_bomb != nullptr;
        if (cyclecount == 50 || cyclecount == 99) {
            ASSERT_EQ(first_bomb, bomb);
            EXPECT_EQ(first_bomb->sprite, bombexp_spr) << "shows the blast until cleared";
        }
    }
    EXPECT_EQ(life_at[49], 100);
    EXPECT_EQ(life_at[50], 96);
    EXPECT_EQ(life_at[150], 96);
    EXPECT_EQ(bombs_at[99], 1);
    EXPECT_EQ(bombs_at[100], 0);
    EXPECT_EQ(last_bomb, nullptr);
}

TEST_F(BombsTest, TheVeryFirstTickChecksTheBombs)
{
    // Where the first tick puts the train, found by a first run of it.
    build_track(std::string(30, '-'));
    main_loop();
    const point first_pos = tpos;
    free_railroad(railroad);
    railroad = train_pos = nullptr;
    tpos = {0, 0};
    train_angle = 0;
    current_year = 0;

    build_track(std::string(30, '-'));
    lay_bombs({{first_pos.x, first_pos.y}});
    ASSERT_EQ(cyclecount, 0);
    main_loop();
    EXPECT_EQ(tpos.x, first_pos.x);
    EXPECT_EQ(tpos.y, first_pos.y);
    EXPECT_EQ(life, 96);
    EXPECT_EQ(first_bomb->sprite, bombexp_spr);
}

// ---- defusal ----

class Defusal : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        // A bomb centred on the player.
        lay_bombs({{player.x - 16, player.y - 16}});
        bomb = first_bomb;
    }
    // One tick of input with the given key held (or none for -1).
    void tick(int held)
    {
        key[KEY_SPACE] = 0;
        key[KEY_RSHIFT] = 0;
        if (held >= 0)
            key[held] = 1;
        get_input();
    }
    enemy *bomb = nullptr;
};

TEST_F(Defusal, EitherKeyHeldEightyOneTicksRemovesTheBomb)
{
    for (int held : {KEY_SPACE, KEY_RSHIFT}) {
        SCOPED_TRACE(held);
        if (first_bomb == nullptr) {
            lay_bombs({{player.x - 16, player.y - 16}});
            bomb = first_bomb;
        }
        tick(held);
        EXPECT_EQ(defuse_time, 80) << "the first tick starts the count";
        for (int t = 2; t <= 80; t++)
            tick(held);
        EXPECT_EQ(defuse_time, 1);
        EXPECT_EQ(first_bomb, bomb) << "80 ticks are not enough";
        tick(held);
        EXPECT_EQ(defuse_time, -1);
        EXPECT_EQ(first_bomb, nullptr);
        EXPECT_EQ(last_bomb, nullptr);
    }
}

TEST_F(Defusal, ReleasingTheKeyStartsOver)
{
    for (int t = 0; t < 40; t++)
        tick(KEY_SPACE);
    EXPECT_EQ(defuse_time, 41);
    tick(-1);
    EXPECT_EQ(defuse_time, -1);
    EXPECT_EQ(first_bomb, bomb);
    tick(KEY_RSHIFT);
    EXPECT_EQ(defuse_time, 80);
}

TEST_F(Defusal, OutOfReachTheCountWaits)
{
    player.x += 100;  // no bomb in reach
    tick(KEY_SPACE);
    EXPECT_EQ(defuse_time, -1);

    player.x -= 100;
    for (int t = 0; t < 10; t++)
        tick(KEY_SPACE);
    EXPECT_EQ(defuse_time, 71);
    player.x += 100;
    for (int t = 0; t < 30; t++)
        tick(KEY_SPACE);
    EXPECT_EQ(defuse_time, 71);
    player.x -= 100;
    tick(KEY_SPACE);
    EXPECT_EQ(defuse_time, 70);
    EXPECT_EQ(first_bomb, bomb);
}

TEST_F(Defusal, TheBombRemovedIsTheOneInReachOnTheLastTick)
{
    // A second bomb 200 px to the right; the count started at the first goes on.
    first_bomb = add_enemy(first_bomb, player.x + 200 - 16, player.y - 16, bomb_spr, BOMB_SIZE);
    for (int t = 0; t < 50; t++)
        tick(KEY_SPACE);
    player.x += 200;
    for (int t = 0; t < 31; t++)
        tick(KEY_SPACE);
    EXPECT_EQ(defuse_time, -1);
    EXPECT_EQ(first_bomb, bomb);
    EXPECT_EQ(last_bomb, bomb);
    EXPECT_EQ(bomb_near_player(player.x, player.y), nullptr);
}
