// A whole game played headless through the real driver loop, from the first tick
// to the victory of year 2006, at each difficulty, with the world checked after
// every tick.
#include "support.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace {

constexpr int VICTORY_TICK = 80200;  // year 2006 is reached on the tick 40 * 2005
constexpr int FIRE_EVERY = 200;      // ticks between two presses of the left button
constexpr int BEAM_PRESSES = VICTORY_TICK / FIRE_EVERY + 1;  // ticks 0, 200, ..., 80200
constexpr int TRACK_PARTS = 202;
constexpr int HUGE_LIFE = 1000000;

struct bomb_state {
    int x, y;
    bool exploded;
};

// The world as it stood between two ticks.
struct snapshot {
    int life = 0;
    std::map<const enemy *, point> enemies;
    std::map<const enemy *, bomb_state> bombs;
};

snapshot take_snapshot()
{
    snapshot s;
    s.life = life;
    for (const enemy *e = first_enemy; e != nullptr; e = e->next)
        s.enemies[e] = {e->x, e->y};
    for (const enemy *b = first_bomb; b != nullptr; b = b->next)
        s.bombs[b] = {b->x, b->y, b->sprite == bombexp_spr};
    return s;
}

// Empty when the doubly linked list from `first` to `last` holds together.
template <typename Node>
std::string list_fault(const Node *first, const Node *last)
{
    if ((first == nullptr) != (last == nullptr))
        return "one end is NULL and the other is not";
    if (first == nullptr)
        return "";
    if (first->prev != nullptr)
        return "the head has a prev";
    if (last != nullptr && last->next != nullptr)
        return "the tail has a next";
    const Node *n = first;
    for (; n->next != nullptr; n = n->next)
        if (n->next->prev != n)
            return "a node's next does not point back";
    if (last != nullptr && n != last)
        return "walking from the head does not end at the tail";
    return "";
}

const enemy *enemy_tail()
{
    const enemy *e = first_enemy;
    while (e != nullptr && e->next != nullptr)
        e = e->next;
    return e;
}

int index_in_railroad(const rail_part *part)
{
    int i = 0;
    for (const rail_part *p = railroad; p != nullptr; p = p->next, i++)
        if (p == part)
            return i;
    return -1;
}

bool in_contact(point corner)
{
    const int dx = (corner.x + 32) - (train_pos->x + 45);
    const int dy = (corner.y + 32) - (train_pos->y + 45);
    return std::abs(dx) <= 39 && std::abs(dy) <= 39;
}

// The crosshair for a press: towards the train, where the enemies gather, and
// inside the 200 px circle the mouse keeps it in.
point aim_at_train()
{
    const double dx = tpos.x - player.x, dy = tpos.y - player.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    if (len < 1.0)
        return {20, -50};
    return {static_cast<int>(150.0 * dx / len), static_cast<int>(150.0 * dy / len)};
}

struct game_totals {
    int arrivals = 0;
    int shot = 0;
    int explosions = 0;
    int cleared = 0;
    int spawned = 0;
    int beam_walks = 0;
    int won_at = -1;        // cyclecount when the winner screen was up
    int won_screens = 0;    // ticks on which the winner flow was met
    bool lost_seen = false;
};

class WholeGame : public GameTest, public ::testing::WithParamInterface<int> {
protected:
    // What one tick did to the world, checked against the rules; empty when sound.
    std::string check_tick(int tick, const snapshot &before, bool beam_walked)
    {
        std::ostringstream fault;
        const snapshot after = take_snapshot();

        // The calendar and the train: a year every 40 ticks, a part every 400,
        // from the second part on, and never past the last.
        if (current_year != tick / 40 + 1)
            fault << "year " << current_year << ", not " << tick / 40 + 1 << "; ";
        const int part = index_in_railroad(train_pos);
        if (part != std::min(tick / 400 + 1, TRACK_PARTS - 1))
            fault << "train on part " << part << "; ";

        // Enemies: at most one new one a tick, none on the first; arrivals only on
        // the ticks they walk, every one that touched the train gone, and any other
        // loss only while the beam walks.
        int fresh = 0;
        for (const auto &[e, pos] : after.enemies)
            if (!before.enemies.contains(e))
                fresh++;
        if (fresh > 1 || (tick == 0 && fresh != 0))
            fault << fresh << " enemies spawned; ";
        int arrived = 0, shot = 0;
        for (const auto &[e, pos] : before.enemies) {
            const bool touching = (tick & 1) && in_contact(pos);
            const bool gone = !after.enemies.contains(e);
            if (touching && !gone)
                fault << "an enemy touching the train stayed; ";
            if (touching)
                arrived++;
            else if (gone)
                shot++;
        }
        if (shot > 0 && !beam_walked)
            fault << shot << " enemies vanished with no beam; ";

        // Bombs: the list never grows; a bomb explodes or is cleared only at a
        // check, and only an exploded one is cleared.
        int exploded = 0, cleared = 0;
        for (const auto &[b, st] : after.bombs) {
            const auto was = before.bombs.find(b);
            if (was == before.bombs.end()) {
                fault << "a bomb appeared; ";
                continue;
            }
            if (st.exploded && !was->second.exploded) {
                exploded++;
                if (st.x != was->second.x - 85 || st.y != was->second.y - 85)
                    fault << "an exploded bomb did not shift 85 px up and left; ";
                if (std::abs(was->second.x - tpos.x) > 49 || std::abs(was->second.y - tpos.y) > 49)
                    fault << "a bomb out of the train's reach exploded; ";
            }
        }
        for (const auto &[b, st] : before.bombs)
            if (!after.bombs.contains(b)) {
                cleared++;
                if (!st.exploded)
                    fault << "a lying bomb vanished; ";
            }
        if ((exploded > 0 || cleared > 0) && tick % 50 != 0)
            fault << "bombs changed between checks; ";

        // Fate points: one for each arrival, four for each explosion, nothing else.
        const int drop = before.life - after.life;
        if (drop != arrived + 4 * exploded)
            fault << "life fell by " << drop << " for " << arrived << " arrivals and " << exploded
                  << " explosions; ";

        const std::string bombs = list_fault(first_bomb, last_bomb);
        if (!bombs.empty())
            fault << "bomb list: " << bombs << "; ";
        const std::string enemies = list_fault(first_enemy, enemy_tail());
        if (!enemies.empty())
            fault << "enemy list: " << enemies << "; ";
        if (first_garbage != nullptr)
            fault << "characters flying with no throw; ";

        totals.arrivals += arrived;
        totals.shot += shot;
        totals.explosions += exploded;
        totals.cleared += cleared;
        totals.spawned += fresh;
        return fault.str();
    }

    // Between ticks: checks the tick just done and sets the input for the next.
    void between_ticks()
    {
        const int done = cyclecount - 1;
        if (done >= 0) {
            const std::string fault = check_tick(done, before_, beam_walks_);
            if (!fault.empty()) {
                ADD_FAILURE() << "tick " << done << ": " << fault;
                game_running = 0;
            }
        }
        if (cyclecount > VICTORY_TICK + 100) {
            ADD_FAILURE() << "no victory by tick " << cyclecount;
            game_running = 0;
        }
        // The left button down for one tick every 200: the beam is always reloaded
        // by then (160 ticks), so every press fires it.
        if (cyclecount % FIRE_EVERY == 0) {
            crosshair = aim_at_train();
            mouse_b = 1;
        } else {
            mouse_b = 0;
        }
        before_ = take_snapshot();
        // The beam walks on the coming tick when it is shown now; a press fires it
        // after the tick's walk, so it first walks on the tick after the press.
        beam_walks_ = beam.ttl != -1;
        if (beam_walks_)
            totals.beam_walks++;
        run_game_cycle++;
    }

    // The end screen waits for P: pressed on one rest, let go on the next.
    void on_end_screen()
    {
        if (GAME_PAUSED & PAUSE_LOST)
            totals.lost_seen = true;
        if (GAME_PAUSED & PAUSE_WON) {
            if (totals.won_at != cyclecount)
                totals.won_screens++;
            totals.won_at = cyclecount;
        }
        key[KEY_P] = !key[KEY_P];
    }

    game_totals totals;

private:
    snapshot before_;
    bool beam_walks_ = false;
};

TEST_P(WholeGame, PlaysFromYearZeroToVictory)
{
    const int level = GetParam();
    build_railroad(1000u + static_cast<unsigned>(level));
    log_lines();  // the bombs' "Adding enemy" lines belong to the track
    // Nothing here looks at the screen, and copying 40,000 whole frames to it is
    // most of this test's time under the sanitizer: a one-pixel screen clips the copy.
    destroy_bitmap(screen);
    screen = create_bitmap(1, 1);
    difficulty_level = level;
    // At the harder levels the fate points run out long before 2006; a huge stock
    // keeps the loser screen away so that the whole timeline is played.
    life = HUGE_LIFE;
    const size_t bombs_at_start = take_snapshot().bombs.size();

    on_wait = [this](int ms) {
        if (GAME_PAUSED != 0)
            on_end_screen();
        else if (ms == 1)
            between_ticks();
    };
    between_ticks();  // the input and the snapshot for tick 0
    driver_loop();

    EXPECT_EQ(game_running, 0);
    EXPECT_EQ(totals.won_at, VICTORY_TICK);
    EXPECT_EQ(totals.won_screens, 1);
    EXPECT_FALSE(totals.lost_seen);
    EXPECT_EQ(current_year, 2006);
    EXPECT_EQ(cyclecount, VICTORY_TICK + 1);
    EXPECT_EQ(difficulty_level, level);
    EXPECT_EQ(GAME_PAUSED, 0);
    EXPECT_EQ(key[KEY_P], 0);
    ASSERT_NE(train_pos, nullptr);
    EXPECT_EQ(train_pos->next, nullptr) << "the train ends on the last part";
    // Started once, on the victory's resume, at the 100-a-second speed.
    EXPECT_EQ(clock_starts, std::vector<int>{CLOCK_RESUME_SPEED});
    EXPECT_EQ(clock_stops, 1);

    EXPECT_EQ(life, HUGE_LIFE - totals.arrivals - 4 * totals.explosions);
    EXPECT_GT(totals.arrivals, 0);
    EXPECT_GT(totals.explosions, 0);
    EXPECT_GT(totals.shot, 0) << "the beam aimed at the train never hit";
    // 21 walks for every press but the last, made on the tick the game is won.
    EXPECT_EQ(totals.beam_walks, 21 * (BEAM_PRESSES - 1));
    EXPECT_LE(totals.cleared, totals.explosions);
    EXPECT_EQ(take_snapshot().bombs.size(), bombs_at_start - static_cast<size_t>(totals.cleared));

    const std::vector<std::string> lines = log_lines();
    EXPECT_EQ(count_lines(lines, "[DD]  Beam fired !"), BEAM_PRESSES);
    // An enemy born on the beam's line can be shot on the tick it was born, unseen
    // between ticks: at most one such enemy on each tick the beam walks.
    const int logged = count_lines(lines, "[II]  Adding enemy");
    EXPECT_GE(logged, totals.spawned);
    EXPECT_LE(logged, totals.spawned + totals.beam_walks);
    EXPECT_EQ(count_lines(lines, "[++]  Winner !"), 1);
    EXPECT_EQ(count_lines(lines, "[++]  Loser !"), 0);
    EXPECT_EQ(count_lines(lines, "[DD]  Adding garbage !"), 0);

    release_world();
    release_buffers();
    EXPECT_EQ(first_enemy, nullptr);
    EXPECT_EQ(first_bomb, nullptr);
    EXPECT_EQ(last_bomb, nullptr);
    EXPECT_EQ(first_garbage, nullptr);
    EXPECT_EQ(railroad, nullptr);
    EXPECT_EQ(rail_pieces, nullptr);
    EXPECT_EQ(train_pos, nullptr);
    EXPECT_EQ(vscreen[0], nullptr);
    EXPECT_EQ(player.sprite, nullptr);
    EXPECT_EQ(train, nullptr);
    EXPECT_EQ(bground, nullptr);
    EXPECT_EQ(enemy_spr, nullptr);
    EXPECT_EQ(bomb_spr, nullptr);
    EXPECT_EQ(bombexp_spr, nullptr);
    for (BITMAP *p : part_sprites)
        EXPECT_EQ(p, nullptr);
}

std::string level_name(const ::testing::TestParamInfo<int> &info)
{
    static const char *names[] = {"Easy", "Medium", "Hard", "Insane"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(EachDifficulty, WholeGame, ::testing::Values(0, 1, 2, 3), level_name);

}  // namespace
