// get_input: quitting, the moves, the pause and help flows, the difficulty key,
// the once-per-press latches of the buttons and backspace, and the aim.
#include "support.h"

#include <algorithm>

namespace {

// Mouse motion the test hands to the game: a mouse driver of our own whose
// mickeys are what the test queued since the game last read them.
int queued_mx, queued_my;

void queued_mickeys(int *mx, int *my)
{
    *mx = queued_mx;
    *my = queued_my;
    queued_mx = queued_my = 0;
}

MOUSE_DRIVER test_mouse;

}  // namespace

class InputTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        test_mouse = mousedrv_none;
        test_mouse.get_mickeys = queued_mickeys;
        saved_mouse_ = mouse_driver;
        mouse_driver = &test_mouse;
        queued_mx = queued_my = 0;
        tpos = {player.x, player.y};  // the player may step 709 px either way
    }

    void TearDown() override
    {
        mouse_driver = saved_mouse_;
        GameTest::TearDown();
    }

    void move_mouse(int dx, int dy)
    {
        queued_mx += dx;
        queued_my += dy;
    }

    // Runs step i on the game's i-th wait. Past the end ESC is held and the keys of
    // the flows let go, so a flow that waits longer than scripted still ends; that
    // is recorded in `overran`.
    void script(std::vector<std::function<void()>> steps)
    {
        on_wait = [this, steps, i = size_t{0}](int) mutable {
            paused_during_waits.push_back(GAME_PAUSED);
            if (i < steps.size()) {
                steps[i++]();
                return;
            }
            overran = true;
            key[KEY_P] = 0;
            key[KEY_F1] = 0;
            key[KEY_ESC] = 1;
        };
    }

    std::vector<int> paused_during_waits;
    bool overran = false;

private:
    MOUSE_DRIVER *saved_mouse_ = nullptr;
};

TEST_F(InputTest, EscapeEndsTheGameAndTheRestOfTheInputStillRuns)
{
    key[KEY_ESC] = 1;
    key[KEY_LEFT] = 1;
    key[KEY_BACKSPACE] = 1;
    mouse_b = 2;
    get_input();
    EXPECT_EQ(game_running, 0);
    EXPECT_EQ(player.x, 3998);
    EXPECT_EQ(difficulty_level, 2);
    EXPECT_EQ(player.weapon, WEAPON_THROWER);
}

TEST_F(InputTest, ArrowsMoveThePlayerInTheirOrder)
{
    struct move_case {
        const char *name;
        std::vector<int> keys;
        int from_train_x;  // player.x - tpos.x before the call
        int dx, dy;
    };
    const std::vector<move_case> cases = {
        {"left", {KEY_LEFT}, 0, -2, 0},
        {"right", {KEY_RIGHT}, 0, 2, 0},
        {"up", {KEY_UP}, 0, 0, -2},
        {"down", {KEY_DOWN}, 0, 0, 2},
        {"up and left", {KEY_UP, KEY_LEFT}, 0, -2, -2},
        {"opposites cancel", {KEY_LEFT, KEY_RIGHT}, 0, 0, 0},
        // Left goes first: 708 -> 706 -> 708. Right first would stop at the bound
        // (709) and end at 707.
        {"left before right at the bound", {KEY_LEFT, KEY_RIGHT}, 708, 0, 0},
    };
    for (const move_case &c : cases) {
        SCOPED_TRACE(c.name);
        tpos = {4000, 30000};
        player.x = tpos.x + c.from_train_x;
        player.y = tpos.y;
        for (int k : c.keys)
            key[k] = 1;
        get_input();
        for (int k : c.keys)
            key[k] = 0;
        EXPECT_EQ(player.x - (tpos.x + c.from_train_x), c.dx);
        EXPECT_EQ(player.y - tpos.y, c.dy);
    }
}

TEST_F(InputTest, HelpKeyRunsTheHelpScreenInsideTheTick)
{
    key[KEY_F1] = 1;
    script({
        [] { key[KEY_F1] = 0; },
        [] { key[KEY_F1] = 1; },
        [] { key[KEY_F1] = 0; },
    });
    get_input();
    EXPECT_FALSE(overran);
    ASSERT_GE(paused_during_waits.size(), 2u);
    for (int paused : paused_during_waits)
        EXPECT_EQ(paused, PAUSE_STOPPED | PAUSE_HELP);
    EXPECT_EQ(clock_stops, 1);
    EXPECT_EQ(clock_starts, std::vector<int>{11931});
    EXPECT_EQ(GAME_PAUSED, 0);
    EXPECT_EQ(game_running, 1);
}

TEST_F(InputTest, LatchesFollowTheButtonsAndBackspace)
{
    // Each row is one tick's held inputs and what follows from them. The difficulty
    // steps once per backspace press, 1 -> 2 -> 3 -> 0 -> 1.
    struct row {
        int buttons;
        bool backspace;
        int latches;
        int difficulty;
    };
    const std::vector<row> rows = {
        {1, false, LATCH_LEFT, 1},
        {1, false, LATCH_LEFT, 1},
        {3, true, LATCH_LEFT | LATCH_RIGHT | LATCH_BACKSPACE, 2},
        {2, true, LATCH_RIGHT | LATCH_BACKSPACE, 2},
        {0, true, LATCH_BACKSPACE, 2},
        {0, false, 0, 2},
        {0, true, LATCH_BACKSPACE, 3},
        {2, false, LATCH_RIGHT, 3},
        {0, true, LATCH_BACKSPACE, 0},
        {0, false, 0, 0},
        {1, true, LATCH_LEFT | LATCH_BACKSPACE, 1},
        {0, false, 0, 1},
    };
    for (size_t i = 0; i < rows.size(); i++) {
        SCOPED_TRACE(i);
        mouse_b = rows[i].buttons;
        key[KEY_BACKSPACE] = rows[i].backspace;
        get_input();
        EXPECT_EQ(last_mouse_b, rows[i].latches);
        EXPECT_EQ(difficulty_level, rows[i].difficulty);
    }
}

TEST_F(InputTest, BackspaceHeldLongStepsOnce)
{
    key[KEY_BACKSPACE] = 1;
    for (int i = 0; i < 100; i++)
        get_input();
    EXPECT_EQ(difficulty_level, 2);
}

TEST_F(InputTest, AimIsHeldWithin200PixelsOfTheAimCentre)
{
    // The aim vector is the crosshair less (20, 20); beyond 200 px it is scaled
    // down to 200 and each axis truncated toward zero.
    struct aim_case {
        point from;  // crosshair before
        int mx, my;
        point to;  // crosshair after
    };
    const std::vector<aim_case> cases = {
        {{20, -50}, 300, 470, {140, 180}},     // (300, 400), length 500 -> (120, 160)
        {{20, 20}, 0, 200, {20, 220}},         // exactly 200: left alone
        {{20, 20}, 1, 200, {20, 219}},         // 200.0025 -> (0.99.., 199.99..) -> (0, 199)
        {{20, 20}, -1, -200, {20, -179}},      // toward zero, not down: (0, -199)
        {{20, 20}, -300, -400, {-100, -140}},  // (-120, -160)
        {{20, -50}, 5, -3, {25, -53}},         // a small move inside the circle
        {{20, -50}, 5000, 0, {219, 18}},       // a pause's worth: (199.98, -2.79) -> (199, -2)
        // A very long pause: 200 times the aim no longer fits in 32 bits, yet the
        // vector (2e7, 1.5e7), length 2.5e7, still becomes (160, 120).
        {{20, 20}, 20000000, 15000000, {180, 140}},
    };
    cyclecount = 1;
    for (const aim_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mickeys (" << c.mx << ", " << c.my << ")");
        crosshair = c.from;
        move_mouse(c.mx, c.my);
        get_input();
        EXPECT_EQ(crosshair.x, c.to.x);
        EXPECT_EQ(crosshair.y, c.to.y);
    }
}

TEST_F(InputTest, MouseMotionIsReadOnOddTicksOnly)
{
    move_mouse(30, 10);
    cyclecount = 4;
    get_input();
    EXPECT_EQ(crosshair.x, 20);
    EXPECT_EQ(crosshair.y, -50);
    move_mouse(5, 0);
    cyclecount = 5;
    get_input();
    EXPECT_EQ(crosshair.x, 55);
    EXPECT_EQ(crosshair.y, -40);
}
