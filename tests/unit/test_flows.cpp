// The flows that stop the game (pause, help, defeat and victory) and the driver
// loop that runs the ticks. The keys are scripted from the game's waits, the clock
// is the test's own.
#include "support.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace {

// What the game looked like at one of its waits.
struct wait_seen {
    int ms;
    int paused;  // GAME_PAUSED
    bool clock_running;
};

class FlowTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        saved_take_key_ = help_take_key;
        help_take_key = [] { return 0; };
        on_wait = [this](int ms) {
            waits.push_back({ms, GAME_PAUSED, static_cast<int>(clock_starts.size()) == clock_stops});
            if (script)
                script(static_cast<int>(waits.size()));
        };
    }
    void TearDown() override
    {
        help_take_key = saved_take_key_;
        GameTest::TearDown();
    }

    // Forgets what the previous case of a table left: its waits, clock calls and lines.
    void start_case()
    {
        waits.clear();
        clock_starts.clear();
        clock_stops = 0;
        log_lines();
        game_running = 1;
    }

    // The notices written since the last call: the flows' own lines.
    std::vector<std::string> notices()
    {
        std::vector<std::string> out;
        for (const std::string &line : log_lines())
            if (line.rfind("[++]", 0) == 0)
                out.push_back(line);
        return out;
    }

    // GAME_PAUSED at the waits, each run of equal values given once.
    std::vector<int> screens_seen() const
    {
        std::vector<int> out;
        for (const wait_seen &w : waits)
            if (out.empty() || out.back() != w.paused)
                out.push_back(w.paused);
        return out;
    }

    int waits_while(int paused) const
    {
        int n = 0;
        for (const wait_seen &w : waits)
            n += w.paused == paused;
        return n;
    }

    // The clock is stopped for as long as a screen is up and runs again before the
    // game waits for the closing key to be let go, so play picks up at once.
    void expect_the_clock_stopped_only_under_a_screen() const
    {
        for (size_t i = 0; i < waits.size(); i++)
            EXPECT_EQ(waits[i].clock_running, waits[i].paused == 0) << "wait " << i;
    }

    std::function<void(int)> script;  // called with the count of waits so far
    std::vector<wait_seen> waits;

private:
    int (*saved_take_key_)() = nullptr;
};

const std::vector<std::string> PAUSED_THEN_RESUMED = {"[++]  Game paused", "[++]  Game resumed"};

TEST_F(FlowTest, PauseGameStopsTheClockAndDropsBufferedKeys)
{
    simulate_keypress(KEY_RIGHT << 8);
    ASSERT_TRUE(keypressed());
    pause_game();
    EXPECT_EQ(GAME_PAUSED, PAUSE_STOPPED);
    EXPECT_EQ(clock_stops, 1);
    EXPECT_TRUE(clock_starts.empty());
    EXPECT_FALSE(keypressed()) << "presses made during play must not reach the help's page keys";
    EXPECT_EQ(notices(), (std::vector<std::string>{"[++]  Game paused"}));
}

TEST_F(FlowTest, ResumeGameRestartsTheClockAt100TicksASecond)
{
    GAME_PAUSED = PAUSE_STOPPED | PAUSE_LOST | PAUSE_WON;
    resume_game();
    EXPECT_EQ(GAME_PAUSED, 0);
    EXPECT_EQ(clock_starts, (std::vector<int>{11931}));
    EXPECT_EQ(clock_stops, 0);
    EXPECT_EQ(notices(), (std::vector<std::string>{"[++]  Game resumed"}));
    EXPECT_TRUE(waits.empty()) << "nothing held, nothing to wait for";
}

TEST_F(FlowTest, PauseStaysUpUntilPIsReleasedAndPressedAgain)
{
    key[KEY_P] = 1;
    key[KEY_BACKSPACE] = 1;  // held with P: read after the pause, in the same tick
    bool box_drawn = false;
    script = [&](int n) {
        if (n == 3)
            key[KEY_P] = 0;  // the press that opened the pause ends
        if (n == 4)
            box_drawn = is_colour(screen, 161, 121, {127, 127, 127});
        if (n == 5)
            key[KEY_P] = 1;  // pressed again: close
        if (n == 8)
            key[KEY_P] = 0;
    };
    get_input();
    // Three rests for the opening press, two frames, the closing pass; then two
    // rests with the game already resumed until P is up again.
    EXPECT_EQ(screens_seen(), (std::vector<int>{PAUSE_STOPPED | PAUSE_SCREEN, 0}));
    EXPECT_EQ(waits_while(PAUSE_STOPPED | PAUSE_SCREEN), 6);
    EXPECT_EQ(waits_while(0), 2);
    for (const wait_seen &w : waits)
        EXPECT_EQ(w.ms, 10);
    EXPECT_TRUE(box_drawn) << "frames drawn while paused show the pause box";
    EXPECT_FALSE(key[KEY_P]);
    EXPECT_EQ(difficulty_level, 2) << "the rest of the input runs after the pause";
    EXPECT_EQ(game_running, 1);
    EXPECT_EQ(GAME_PAUSED, 0);
    EXPECT_EQ(clock_stops, 1);
    EXPECT_EQ(clock_starts, (std::vector<int>{11931}));
    expect_the_clock_stopped_only_under_a_screen();
    EXPECT_EQ(notices(), PAUSED_THEN_RESUMED);
}

TEST_F(FlowTest, PAndF1HeldTogetherOpenThePauseAlone)
{
    // P is looked at first, and the pause ends only once P and F1 are both up, so
    // an F1 held since the same tick never opens the help behind it.
    struct both_case {
        const char *name;
        int f1_let_go;      // the wait at which F1 is let go
        int resumed_waits;  // rests after the resume while F1 is still held
    };
    const std::vector<both_case> cases = {
        {"F1 let go with P", 1, 0},
        {"F1 still held when P closes the pause", 5, 2},
    };
    for (const both_case &c : cases) {
        SCOPED_TRACE(c.name);
        start_case();
        key[KEY_P] = 1;
        key[KEY_F1] = 1;
        script = [&](int n) {
            if (n == 1)
                key[KEY_P] = 0;  // the press that paused is let go
            if (n == 2)
                key[KEY_P] = 1;  // a new press closes the pause
            if (n == 3)
                key[KEY_P] = 0;
            if (n == c.f1_let_go)
                key[KEY_F1] = 0;
            if (n > 8) {
                // A screen that should not be up: leave it.
                key[KEY_P] = 0;
                key[KEY_F1] = 0;
                key[KEY_ESC] = 1;
            }
        };
        get_input();
        std::vector<int> screens = {PAUSE_STOPPED | PAUSE_SCREEN};
        if (c.resumed_waits > 0)
            screens.push_back(0);
        EXPECT_EQ(screens_seen(), screens);
        EXPECT_EQ(waits_while(0), c.resumed_waits);
        EXPECT_EQ(game_running, 1);
        EXPECT_EQ(clock_stops, 1);
        EXPECT_EQ(clock_starts, (std::vector<int>{11931}));
        expect_the_clock_stopped_only_under_a_screen();
        EXPECT_EQ(notices(), PAUSED_THEN_RESUMED);
        key[KEY_ESC] = 0;
        key[KEY_P] = 0;
        key[KEY_F1] = 0;
    }
}

TEST_F(FlowTest, EscapeOnThePauseScreenEndsTheGame)
{
    key[KEY_P] = 1;
    script = [](int n) {
        if (n == 1)
            key[KEY_P] = 0;
        if (n == 2)
            key[KEY_ESC] = 1;
    };
    get_input();
    EXPECT_EQ(game_running, 0);
    EXPECT_EQ(waits_while(PAUSE_STOPPED | PAUSE_SCREEN), 3);
    EXPECT_EQ(waits_while(0), 0);
    EXPECT_EQ(GAME_PAUSED, 0);
    EXPECT_EQ(clock_starts, (std::vector<int>{11931})) << "restarted even though the game ends";
    EXPECT_EQ(notices(), PAUSED_THEN_RESUMED);

    // ESC held with P: P is looked at first, so the pause screen comes up before
    // the game ends.
    start_case();
    key[KEY_ESC] = 1;
    key[KEY_P] = 1;
    script = [](int n) {
        if (n == 1)
            key[KEY_P] = 0;
    };
    get_input();
    EXPECT_EQ(screens_seen(), (std::vector<int>{PAUSE_STOPPED | PAUSE_SCREEN}));
    EXPECT_EQ(game_running, 0);
    EXPECT_EQ(GAME_PAUSED, 0);
    EXPECT_EQ(clock_starts, (std::vector<int>{11931}));
    EXPECT_EQ(notices(), PAUSED_THEN_RESUMED);
    key[KEY_ESC] = 0;
}

TEST_F(FlowTest, HelpOpensOnF1AndLeavesOnF1OrEscape)
{
    struct help_case {
        const char *name;
        int closing_key;
        int resumed_waits;  // rests after the resume while the closing key is still held
    };
    const std::vector<help_case> cases = {
        {"closed with F1, held a while", KEY_F1, 2},
        {"closed with ESC, held a while", KEY_ESC, 2},
    };
    for (const help_case &c : cases) {
        SCOPED_TRACE(c.name);
        start_case();
        key[KEY_F1] = 1;
        int help_frames = 0;
        script = [&](int n) {
            if (n == 2)
                key[KEY_F1] = 0;
            if (waits.back().ms == 50 && ++help_frames == 2)
                key[c.closing_key] = 1;
            if (waits.back().paused == 0 && waits_while(0) == c.resumed_waits)
                key[c.closing_key] = 0;
        };
        get_input();
        EXPECT_EQ(screens_seen().front(), PAUSE_STOPPED | PAUSE_HELP);
        EXPECT_EQ(waits_while(PAUSE_STOPPED | PAUSE_HELP), 2 + 3) << "two rests for the opening F1, three passes";
        EXPECT_EQ(waits_while(0), c.resumed_waits);
        EXPECT_EQ(help_page_num, 1);
        EXPECT_EQ(game_running, 1) << "leaving the help never ends the game";
        EXPECT_EQ(GAME_PAUSED, 0);
        EXPECT_EQ(clock_stops, 1);
        EXPECT_EQ(clock_starts, (std::vector<int>{11931}));
        expect_the_clock_stopped_only_under_a_screen();
        EXPECT_EQ(notices(), PAUSED_THEN_RESUMED);
        key[KEY_ESC] = 0;
        key[KEY_F1] = 0;
    }
}

TEST_F(FlowTest, EndOfTickShowsLoserThenWinner)
{
    struct end_case {
        const char *name;
        int life, year, tick;
        int closing_key;
        std::vector<int> screens;
        std::vector<std::string> log;
    };
    const std::vector<std::string> loser = {"[++]  Loser !", "[++]  Game paused", "[++]  Game resumed"};
    const std::vector<std::string> winner = {"[++]  Winner !", "[++]  Game paused", "[++]  Game resumed"};
    std::vector<std::string> both = loser;
    both.insert(both.end(), winner.begin(), winner.end());
    constexpr int LOST = PAUSE_STOPPED | PAUSE_LOST, WON = PAUSE_STOPPED | PAUSE_WON;
    const std::vector<end_case> cases = {
        {"fate points at 0, closed with P", 0, 900, 2, KEY_P, {LOST, 0}, loser},
        {"fate points below 0, closed with ESC", -7, 900, 2, KEY_ESC, {LOST}, loser},
        {"year 2006, closed with P", 5, 2006, 2, KEY_P, {WON, 0}, winner},
        {"the year turns 2006 in this tick", 5, 2005, 40, KEY_ESC, {WON}, winner},
        {"lost and won in one tick", 0, 2006, 2, KEY_P, {LOST, 0, WON, 0}, both},
        {"lost and won in one tick, ESC", -3, 2010, 2, KEY_ESC, {LOST, WON}, both},
    };
    build_track("---");
    for (const end_case &c : cases) {
        SCOPED_TRACE(c.name);
        start_case();
        life = c.life;
        current_year = c.year;
        cyclecount = c.tick;
        // Answer every screen at its first frame; let go once the game resumes.
        script = [&](int) { key[c.closing_key] = GAME_PAUSED != 0; };
        main_loop();
        EXPECT_EQ(screens_seen(), c.screens);
        EXPECT_EQ(notices(), c.log);
        EXPECT_EQ(game_running, 0);
        EXPECT_EQ(GAME_PAUSED, 0);
        const size_t flows = c.log.size() / 3;
        EXPECT_EQ(clock_stops, static_cast<int>(flows));
        EXPECT_EQ(clock_starts, std::vector<int>(flows, 11931));
        expect_the_clock_stopped_only_under_a_screen();
        key[c.closing_key] = 0;
    }
}

TEST_F(FlowTest, PlayGoesOnWhenNeitherEndHolds)
{
    build_track("---");
    life = 1;
    current_year = 2005;
    cyclecount = 2;
    main_loop();
    EXPECT_TRUE(waits.empty());
    EXPECT_TRUE(notices().empty());
    EXPECT_EQ(game_running, 1);
    EXPECT_TRUE(clock_starts.empty());
}

TEST_F(FlowTest, MainLoopRunsItsStepsInOrder)
{
    // Two crafted ticks in which every step leaves a mark on what a later step
    // reads, so that a step run too late or too early changes the outcome. P is
    // held in both: the pause screen, opened by the input, shows the world as the
    // seven steps before it left it. The bombs run only on even ticks and the
    // enemies only walk on odd ones; the bombs share nothing with the spawning, the
    // beam or the thrown characters, nor the camera with any step between the train
    // and the input, so their order among those makes no difference to the game.
    // The steps: 1 train and calendar, 2 spawning, 3 walking, 4 bombs, 5 beam,
    // 6 thrown characters, 7 camera, 8 input, 9 defeat, 10 victory.
    struct world_seen {
        point train, camera;
        int year, life;
        int enemies;
        point newest;  // the newest enemy's corner
        bool bomb_exploded;
        int beam_ttl;
        int garbage_ttl;  // 0 once the character is gone
    };
    const auto look = [] {
        world_seen w = {tpos, screen_offset, current_year, life, list_length(first_enemy), {0, 0},
                        first_bomb != nullptr && first_bomb->sprite == bombexp_spr, beam.ttl,
                        first_garbage != nullptr ? first_garbage->ttl : 0};
        if (first_enemy != nullptr)
            w.newest = {first_enemy->x, first_enemy->y};
        return w;
    };
    std::optional<world_seen> at_pause;
    // Each screen is closed by a new press of P; one that never closes is left by ESC.
    script = [&](int n) {
        if (GAME_PAUSED == (PAUSE_STOPPED | PAUSE_SCREEN) && !at_pause)
            at_pause = look();
        key[KEY_P] = GAME_PAUSED != 0 && !key[KEY_P];
        if (n > 20)
            key[KEY_ESC] = 1;
    };
    build_track("------");
    difficulty_level = 1;

    // Tick 200: the train steps and the year turns; the bombs are checked and the
    // thrown characters tested.
    const point train = {5000, 30000};
    tpos = train;
    train_angle = 0;
    current_year = 1;
    life = 100;
    // 1 before 7: the train's step takes it onto the camera's right margin.
    screen_offset = {train.x - 735, train.y - 250};
    player.x = train.x - 335;
    player.y = train.y;
    // 1 before 4: a bomb one pixel beyond the blast, ahead of the train.
    first_bomb = last_bomb = add_enemy(nullptr, train.x + 50, train.y, bomb_spr, BOMB_SIZE);
    // 5 before 6: a beam running straight down, left of where enemies can spawn,
    // through an enemy that a thrown character stands in. The beam takes the enemy
    // and the character flies on; the other way round the character dies with it.
    const int beam_x = train.x - 900, beam_y = train.y - 300;
    beam.x = beam_x;
    beam.y = beam_y;
    beam.ttl = 5;
    beam.slope = INFINITY;
    beam.dir = 0.0f;
    beam.frac = 0.0f;
    first_enemy = add_enemy(nullptr, beam_x - 10, beam_y + 100, enemy_spr, ENEMY_SIZE);
    first_garbage = static_cast<garbage *>(calloc(1, sizeof(garbage)));
    *first_garbage = {beam_x, beam_y + 120, 0.0f, 0.0f, 0.0f, 0.0f, 'x', 240, nullptr};
    // 1 before 2: a roll of 10 spawns against year 2's threshold (20) but not year
    // 1's (0); the draws 0 and 0 put the enemy 800 px left of and 600 px above the
    // train where its step took it.
    const point stepped = {train.x + 1, train.y};
    const point spawned = {stepped.x - 800, stepped.y - 600};
    start_case();
    cyclecount = 200;
    key[KEY_P] = 1;
    script_draws({10, 0, 0});
    main_loop();
    EXPECT_EQ(draws_taken(), 3);
    ASSERT_TRUE(at_pause) << "the pause screen came up";
    for (const world_seen &w : {*at_pause, look()}) {
        EXPECT_EQ(w.train.x, stepped.x) << "1: the train stepped";
        EXPECT_EQ(w.year, 2) << "1: the year turned";
        EXPECT_EQ(w.enemies, 1) << "2: one enemy spawned, 5: the beam took the other";
        EXPECT_EQ(w.newest.x, spawned.x) << "2: spawned around the train's new place";
        EXPECT_EQ(w.newest.y, spawned.y);
        EXPECT_TRUE(w.bomb_exploded) << "4: the bomb went off";
        EXPECT_EQ(w.life, 96) << "4: the blast's cost";
        EXPECT_EQ(w.beam_ttl, 4) << "5: the beam walked";
        EXPECT_EQ(w.garbage_ttl, 239) << "6: the character flew on";
        EXPECT_EQ(w.camera.x, train.x - 734) << "7: the camera followed the train";
        EXPECT_EQ(w.camera.y, train.y - 250);
    }
    EXPECT_EQ(screens_seen(), (std::vector<int>{PAUSE_STOPPED | PAUSE_SCREEN}));
    EXPECT_EQ(game_running, 1);

    // Tick 201, odd: the enemies walk. The train's part is moved so that the
    // spawned enemy lands on the point the enemies walk to, and one fate point
    // is left in year 2006.
    free_enemies(first_enemy);
    first_enemy = nullptr;
    // A roll of 228, year 2006's threshold, then draws putting the enemy 500 px
    // right of the train.
    const point arrival = {tpos.x + 500, tpos.y};
    train_pos->x = arrival.x - 13;  // the enemies walk to the part's corner plus 45
    train_pos->y = arrival.y - 13;
    // 3 before 5: an enemy level with that point, 100 px right of it, steps one
    // pixel left into a beam running straight down.
    first_enemy = add_enemy(nullptr, arrival.x + 100, arrival.y, enemy_spr, ENEMY_SIZE);
    beam.x = arrival.x + 99;
    beam.y = arrival.y - 100;
    beam.ttl = 5;
    current_year = 2006;
    life = 1;
    at_pause.reset();
    start_case();
    cyclecount = 201;
    key[KEY_P] = 1;
    script_draws({228, 800 + 500, 600});
    main_loop();
    EXPECT_EQ(draws_taken(), 3) << "the spawn's three; the enemy level with the point walks without a draw";
    ASSERT_TRUE(at_pause) << "the pause screen came up";
    // 2 before 3: the new enemy reached the train in the tick it came.
    EXPECT_EQ(at_pause->life, 0) << "2 then 3: the new enemy arrived";
    EXPECT_EQ(at_pause->enemies, 0) << "3 then 5: the beam took the enemy that stepped into it";
    // 8, 9, 10: the pause, then the loser's screen, then the winner's.
    constexpr int PAUSED = PAUSE_STOPPED | PAUSE_SCREEN;
    EXPECT_EQ(screens_seen(), (std::vector<int>{PAUSED, PAUSE_STOPPED | PAUSE_LOST, PAUSE_STOPPED | PAUSE_WON}));
    EXPECT_EQ(notices(), (std::vector<std::string>{"[++]  Game paused", "[++]  Game resumed", "[++]  Loser !",
                                                    "[++]  Game paused", "[++]  Game resumed", "[++]  Winner !",
                                                    "[++]  Game paused", "[++]  Game resumed"}));
    EXPECT_EQ(game_running, 0);
    key[KEY_ESC] = 0;
    key[KEY_P] = 0;
}

}  // namespace

// Whole games played by the real tick until they end: the end box is on the screen
// the player sees while the flow waits, over the panel's final figures.
struct ending {
    int life, first_tick, first_year;
    int screen;
    const char *title, *line, *notice;
};

class EndingTest : public FlowTest {
protected:
    void play_to_the_end(const ending &e);
};

void EndingTest::play_to_the_end(const ending &e)
{
    build_railroad(7);
    difficulty_level = 3;
    life = e.life;
    cyclecount = e.first_tick;
    current_year = e.first_year;
    start_case();
    bool box_checked = false;
    script = [&](int) {
        if (run_game_cycle == 0)
            run_game_cycle = 1;  // the clock owes the next tick at once
        if (cyclecount > e.first_tick + 200000)
            game_running = 0;  // a game that never ends fails below
        if (GAME_PAUSED != e.screen || box_checked)
            return;
        box_checked = true;
        EXPECT_TRUE(shows_text(screen, 400 - 4 * static_cast<int>(strlen(e.title)), 240, e.title, RED, {}));
        EXPECT_TRUE(shows_text(screen, 400 - 4 * static_cast<int>(strlen(e.line)),
                               e.screen & PAUSE_LOST ? 322 : 312, e.line, BLACK, {}));
        EXPECT_TRUE(shows_text(screen, 108, 554, std::to_string(life), CYAN, BLACK))
            << "the panel stays visible";
        key[KEY_ESC] = 1;
    };
    driver_loop();
    key[KEY_ESC] = 0;
    EXPECT_TRUE(box_checked);
    EXPECT_EQ(game_running, 0);
    const std::vector<std::string> seen = notices();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), e.notice);
}

TEST_F(EndingTest, EnemiesAndBombsTakingTheLastFatePointsShowTheLoserBox)
{
    play_to_the_end({3, 0, 0, PAUSE_STOPPED | PAUSE_LOST, "LOSER !",
                     "Please, never apply for being Gravolux.", "[++]  Loser !"});
    EXPECT_LE(life, 0);
    EXPECT_GT(cyclecount, 1) << "the fate points were spent in play";
}

TEST_F(EndingTest, TheCalendarReaching2006ShowsTheWinnerBox)
{
    play_to_the_end({100, 80190, 2005, PAUSE_STOPPED | PAUSE_WON, "WINNER !",
                     "Guys like you are priceless.", "[++]  Winner !"});
    EXPECT_EQ(current_year, 2006);
    EXPECT_EQ(cyclecount, 80201) << "the tick that reached 2006 was the last";
}

// ---- the driver loop ----

namespace {

// What the driver loop had done by one of its 1 ms rests.
struct rest_seen {
    int ms;
    int ticks;     // cyclecount at the rest
    bool redrawn;  // a frame reached the screen since the rest before
};

// One frame as it was finished: the tick it followed and where it shows the walker.
struct frame_seen {
    int tick;      // cyclecount while the frame was drawn
    int walker_x;  // world x of the walker's left edge in the frame; INT_MIN when not in it
};

class DriverLoopTest;
DriverLoopTest *loop_test = nullptr;

// The driver loop with a clock the test owes ticks from: each rest owes what
// `owe` says, and the screen is marked so that a frame shows as a changed pixel.
// The back buffer reports every finished frame: a frame holds it acquired while it
// is drawn (the drawing calls inside nest their own holds) and lets go of it just
// before it is copied out. An enemy walks a pixel on every odd tick, so each frame
// tells after which tick it was drawn.
class DriverLoopTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        build_track("------");
        srand(1);  // an enemy that happens to spawn does so at the same tick every run
        // Level with the train and right of it, on the screen.
        first_enemy = walker = add_enemy(nullptr, WALKER_X, WALKER_Y, enemy_spr, ENEMY_SIZE);
        mark_screen();
        on_wait = [this](int ms) {
            rests.push_back({ms, cyclecount, !is_colour(screen, 0, 0, MARK) || !is_colour(screen, 400, 300, MARK)});
            mark_screen();
            run_game_cycle = owe ? owe(static_cast<int>(rests.size())) : 1;
        };
        library_vtable_ = vscreen[0]->vtable;
        reporting_vtable_ = *library_vtable_;
        reporting_vtable_.acquire = [](BITMAP *b) {
            loop_test->holds_++;
            if (loop_test->library_vtable_->acquire != nullptr)
                loop_test->library_vtable_->acquire(b);
        };
        reporting_vtable_.release = frame_finished;
        vscreen[0]->vtable = &reporting_vtable_;
        loop_test = this;
    }

    void TearDown() override
    {
        vscreen[0]->vtable = library_vtable_;
        loop_test = nullptr;
        GameTest::TearDown();
    }

    void mark_screen() { clear_to_color(screen, colour(MARK)); }

    // Starts a new game on the same track: the clock owes the first tick.
    void restart()
    {
        cyclecount = 0;
        game_running = 1;
        run_game_cycle = 1;
        walker->x = WALKER_X;
        rests.clear();
        frames.clear();
    }

    // Frames came after the odd ticks below `ticks` and after no other, each
    // drawn once its tick was done: the walker has taken a step on every odd
    // tick up to and including the frame's own.
    void expect_a_frame_after_every_odd_tick(int ticks) const
    {
        std::vector<int> odd, drawn;
        for (int t = 1; t < ticks; t += 2)
            odd.push_back(t);
        for (const frame_seen &f : frames)
            drawn.push_back(f.tick);
        EXPECT_EQ(drawn, odd);
        for (const frame_seen &f : frames)
            EXPECT_EQ(f.walker_x, WALKER_X - (f.tick + 1) / 2) << "the frame after tick " << f.tick;
    }

    static constexpr rgb MARK = {8, 16, 8};  // a colour no frame draws
    static constexpr int WALKER_X = 4500, WALKER_Y = 30013;
    std::function<int(int)> owe;              // ticks owed after the n-th rest
    std::vector<rest_seen> rests;
    std::vector<frame_seen> frames;
    enemy *walker = nullptr;

private:
    static void frame_finished(BITMAP *b)
    {
        if (--loop_test->holds_ == 0)
            loop_test->frames.push_back({cyclecount, loop_test->walker_in(b)});
        if (loop_test->library_vtable_->release != nullptr)
            loop_test->library_vtable_->release(b);
    }

    // The leftmost enemy pixel on the row through the walker's middle.
    int walker_in(BITMAP *b) const
    {
        const int row = WALKER_Y + ENEMY_SIZE / 2 - screen_offset.y;
        for (int x = 0; x < b->w; x++)
            if (is_colour(b, x, row, ENEMY_RGB))
                return x + screen_offset.x;
        return INT_MIN;
    }

    GFX_VTABLE *library_vtable_ = nullptr;
    GFX_VTABLE reporting_vtable_ = {};
    int holds_ = 0;  // acquisitions of the back buffer not yet let go
};

}  // namespace

TEST_F(DriverLoopTest, OneTickPerTimerCallAndAFrameAfterEveryOddTick)
{
    constexpr int TICKS = 8;
    owe = [](int n) {
        if (n == TICKS)
            game_running = 0;
        return 1;
    };
    ASSERT_EQ(run_game_cycle, 1);
    driver_loop();

    // The first tick ran before any rest; after that one tick for each timer call.
    ASSERT_EQ(rests.size(), static_cast<size_t>(TICKS));
    for (size_t i = 0; i < rests.size(); i++) {
        SCOPED_TRACE(i);
        const rest_seen &r = rests[i];
        EXPECT_EQ(r.ms, 1);
        EXPECT_EQ(r.ticks, static_cast<int>(i) + 1);
        const int last_tick = r.ticks - 1;
        EXPECT_EQ(r.redrawn, last_tick % 2 == 1) << "after tick " << last_tick;
    }
    EXPECT_EQ(cyclecount, TICKS);
    expect_a_frame_after_every_odd_tick(TICKS);
}

TEST_F(DriverLoopTest, OwedTicksRunBackToBackWithAFrameAfterEveryOddOne)
{
    // The ticks the timer has owed by each rest after the first tick; at the rest
    // after the last of them the game ends. However many run in a row, every odd
    // one is followed by its frame.
    const std::vector<std::vector<int>> lags = {{5}, {4, 3}, {2, 9, 1, 6}, {12}};
    for (const std::vector<int> &lag : lags) {
        SCOPED_TRACE(testing::PrintToString(lag));
        restart();
        owe = [&](int n) {
            if (n > static_cast<int>(lag.size())) {
                game_running = 0;
                return 1;
            }
            return lag[n - 1];
        };
        driver_loop();
        ASSERT_EQ(rests.size(), lag.size() + 1);
        int ticks = 1, previous = 0;
        for (size_t i = 0; i < rests.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(rests[i].ticks, ticks) << "no rest while ticks are owed";
            const bool odd_tick_ran = ticks - previous > 1 || previous % 2 == 1;
            EXPECT_EQ(rests[i].redrawn, odd_tick_ran);
            previous = ticks;
            if (i < lag.size())
                ticks += lag[i];
        }
        expect_a_frame_after_every_odd_tick(ticks);
    }
}

// The game stopped for a while (a debugger, a frozen container, a suspended
// machine) owes every tick of the stop when it goes on. A short lag is caught up,
// tick for tick; more than half a second's ticks at 80 a second are dropped but
// the one at hand, which opens the pause screen, as a focus loss does.
TEST_F(DriverLoopTest, ALongStopOpensThePauseScreenInsteadOfABurst)
{
    struct stop_case {
        int owed;  // ticks owed at once after the third tick
        bool paused;
    };
    constexpr int STOP_AT = 3, PLAY_AFTER = 4;
    for (const stop_case &c : std::vector<stop_case>{{20, false}, {40, false}, {41, true}, {780, true}}) {
        SCOPED_TRACE(c.owed);
        restart();
        log_lines();
        int ticks_before_pause = -1, rests_in_play = 0;
        owe = [&](int) {
            if (GAME_PAUSED & PAUSE_SCREEN) {
                if (ticks_before_pause < 0)
                    ticks_before_pause = cyclecount;
                key[KEY_P] = 1;  // P, to go on
                return run_game_cycle.load();
            }
            if (key[KEY_P]) {  // the wait for P to be let go after the pause
                key[KEY_P] = 0;
                return run_game_cycle.load();
            }
            rests_in_play++;
            if (rests_in_play == STOP_AT)
                return c.owed;
            if (rests_in_play == STOP_AT + PLAY_AFTER)
                game_running = 0;
            return 1;
        };
        driver_loop();
        key[KEY_P] = 0;

        int stop_lines = 0;
        for (const std::string &line : log_lines())
            stop_lines += line.find("ticks owed at once") != std::string::npos;
        if (c.paused) {
            EXPECT_EQ(ticks_before_pause, STOP_AT) << "the tick after the stop opened the pause screen";
            EXPECT_EQ(cyclecount, STOP_AT + PLAY_AFTER) << "the stop's ticks were dropped";
            EXPECT_EQ(stop_lines, 1);
        } else {
            EXPECT_EQ(ticks_before_pause, -1);
            EXPECT_EQ(cyclecount, STOP_AT + c.owed + PLAY_AFTER - 1) << "the lag was caught up";
            EXPECT_EQ(stop_lines, 0);
        }
    }
}

// The ticks the clock owes while the player still holds the P that ended a pause
// are his own lag: caught up, not taken for a stop.
TEST_F(DriverLoopTest, TicksOwedWhileTheResumingKeyIsHeldAreCaughtUp)
{
    constexpr int HELD_RESTS = 12, OWED_A_REST = 10;  // over a second at 100 ticks a second
    int held = 0;
    bool pause_key_let_go = false;
    owe = [&](int n) {
        if (GAME_PAUSED & PAUSE_SCREEN) {
            // The P that paused is let go, then pressed again to go on.
            key[KEY_P] = pause_key_let_go;
            pause_key_let_go = true;
            return run_game_cycle.load();
        }
        if (key[KEY_P] && pause_key_let_go) {  // the clock runs again while P is held
            key[KEY_P] = ++held < HELD_RESTS;
            return run_game_cycle.load() + OWED_A_REST;
        }
        key[KEY_P] = n == 2;  // P for the tick after the second rest
        if ((held >= HELD_RESTS && cyclecount > 2 + HELD_RESTS * OWED_A_REST) || n > 1000)
            game_running = 0;
        return 1;
    };
    driver_loop();
    key[KEY_P] = 0;

    EXPECT_EQ(held, HELD_RESTS);
    const std::vector<std::string> lines = log_lines();
    EXPECT_EQ(count_lines(lines, "[++]  Game paused"), 1) << "no second pause for the held key's ticks";
    for (const std::string &line : lines)
        EXPECT_EQ(line.find("ticks owed at once"), std::string::npos) << line;
    // Every owed tick ran: the two before the pause, the one that paused and the
    // held key's.
    EXPECT_EQ(cyclecount, 2 + 1 + HELD_RESTS * OWED_A_REST);
}

TEST_F(DriverLoopTest, EscapeFinishesItsTickAndWaitsOnceMore)
{
    struct escape_case {
        int tick;  // the tick that reads ESC
        bool frame_after_it;
    };
    for (const escape_case &c : std::vector<escape_case>{{2, false}, {3, true}}) {
        SCOPED_TRACE(c.tick);
        restart();
        key[KEY_ESC] = 0;
        owe = [&](int n) {
            key[KEY_ESC] = n == c.tick;  // held while tick n runs
            return 1;
        };
        driver_loop();
        EXPECT_EQ(game_running, 0);
        EXPECT_EQ(cyclecount, c.tick + 1) << "no tick after the one that read ESC";
        ASSERT_EQ(rests.size(), static_cast<size_t>(c.tick + 1)) << "one more wait for the timer, then the end";
        EXPECT_EQ(rests.back().ticks, c.tick + 1);
        EXPECT_EQ(rests.back().redrawn, c.frame_after_it);
        expect_a_frame_after_every_odd_tick(c.tick + 1);
    }
    key[KEY_ESC] = 0;
}
