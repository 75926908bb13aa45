// The player's box around the train, his steps, the pull of the tether and the
// camera that follows him and the train.
#include "support.h"

using CameraTest = GameTest;


namespace {

struct offset {
    int x, y;
};

// Puts the camera at s, and the player and the train at screen positions p and t.
void place(point s, offset p, offset t)
{
    screen_offset = s;
    player.x = s.x + p.x;
    player.y = s.y + p.y;
    tpos = {s.x + t.x, s.y + t.y};
}

}  // namespace

TEST_F(CameraTest, BoxAroundTheTrainReaches709And509)
{
    tpos = {5000, 31000};
    struct probe {
        int dx, dy;  // from the train
        int inside;
    };
    const std::vector<probe> probes = {
        {0, 0, 1},      {-709, 509, 1}, {709, -509, 1}, {709, 509, 1},   {-709, -509, 1},
        {-710, 0, 0},   {710, 0, 0},    {0, 510, 0},    {0, -510, 0},    {-710, 510, 0},
        {-710, 509, 0}, {709, 510, 0},
    };
    for (const probe &p : probes) {
        SCOPED_TRACE(testing::Message() << "(" << p.dx << ", " << p.dy << ")");
        EXPECT_EQ(is_in_bounds(tpos.x + p.dx, tpos.y + p.dy), p.inside);
    }
}

TEST_F(CameraTest, StepsMoveTwoPixelsButNeverLeaveTheBox)
{
    using step_fn = int (*)();
    struct stepping {
        const char *name;
        step_fn go;
        int from_x, from_y;  // player minus train, before the call
        int to_x, to_y;      // after it
        int result;
    };
    const std::vector<stepping> cases = {
        {"left in the open", go_left, 0, 0, -2, 0, 1},
        {"right in the open", go_right, 0, 0, 2, 0, 1},
        {"up in the open", go_up, 0, 0, 0, -2, 1},
        {"down in the open", go_down, 0, 0, 0, 2, 1},
        {"left two inside the edge", go_left, -707, 0, -709, 0, 1},
        {"left one inside the edge", go_left, -708, 0, -709, 0, 1},
        {"left at the edge", go_left, -709, 0, -709, 0, 0},
        {"right one inside the edge", go_right, 708, 0, 709, 0, 1},
        {"right at the edge", go_right, 709, 0, 709, 0, 0},
        {"up one inside the edge", go_up, 0, -508, 0, -509, 1},
        {"up at the edge", go_up, 0, -509, 0, -509, 0},
        {"down one inside the edge", go_down, 0, 508, 0, 509, 1},
        {"down at the edge", go_down, 0, 509, 0, 509, 0},
        // Left behind by the train: only a step that lands back inside is made.
        {"right from one outside", go_right, -710, 0, -708, 0, 1},
        {"right from two outside", go_right, -711, 0, -711, 0, 0},
        {"right from far behind", go_right, -750, 0, -750, 0, 0},
        {"up while outside sideways", go_up, -750, 0, -750, 0, 0},
        {"down while outside sideways", go_down, -710, 0, -710, 0, 0},
        {"left while outside below", go_left, 0, 600, 0, 600, 0},
        {"up from one outside below", go_up, 0, 510, 0, 508, 1},
    };
    for (const stepping &c : cases) {
        SCOPED_TRACE(c.name);
        tpos = {6000, 32000};
        player.x = tpos.x + c.from_x;
        player.y = tpos.y + c.from_y;
        EXPECT_EQ(c.go(), c.result);
        EXPECT_EQ(player.x - tpos.x, c.to_x);
        EXPECT_EQ(player.y - tpos.y, c.to_y);
    }
}

TEST_F(CameraTest, TetherPullsThePlayerOnePixelPerAxis)
{
    struct pulling {
        int gap_x, gap_y;  // train minus player, before the tick
        int moved_x, moved_y;
    };
    const std::vector<pulling> cases = {
        {701, 0, 1, 0},   {700, 0, 0, 0},  {-701, 0, -1, 0}, {-700, 0, 0, 0},
        {0, 501, 0, 1},   {0, 500, 0, 0},  {0, -501, 0, -1}, {0, -500, 0, 0},
        {750, -620, 1, -1}, {-900, 900, -1, 1},
    };
    for (const pulling &c : cases) {
        SCOPED_TRACE(testing::Message() << "gap (" << c.gap_x << ", " << c.gap_y << ")");
        // Only the player is judged here; the camera may move as it likes.
        tpos = {20000, 40000};
        player.x = tpos.x - c.gap_x;
        player.y = tpos.y - c.gap_y;
        const point before = {player.x, player.y};
        EXPECT_EQ(ah_scroll_screen(), 0);
        EXPECT_EQ(player.x - before.x, c.moved_x);
        EXPECT_EQ(player.y - before.y, c.moved_y);
    }
}

// The camera at 800 x 600: 2 pixels for the player in the outer 18 percent, 1 for the
// train in the outer 8 percent, the bottom margins measured above the 64 panel rows.
TEST_F(CameraTest, CameraScrollsAtItsThresholds)
{
    struct scrolling {
        const char *name;
        point s;
        offset p, t;  // screen positions of the player and the train
        int moved_x, moved_y;
    };
    const point far = {10000, 20000};
    const offset mid = {400, 300};
    const std::vector<scrolling> cases = {
        {"nothing near an edge", far, mid, mid, 0, 0},
        {"player at the right threshold", far, {656, 300}, mid, 2, 0},
        {"player just before it", far, {655, 300}, mid, 0, 0},
        {"player at the bottom threshold", far, {400, 439}, mid, 0, 2},
        {"player just above it", far, {400, 438}, mid, 0, 0},
        {"player at the left threshold", far, {144, 300}, mid, -2, 0},
        {"player just right of it", far, {145, 300}, mid, 0, 0},
        {"player at the top threshold", far, {400, 108}, mid, 0, -2},
        {"player just below it", far, {400, 109}, mid, 0, 0},
        {"train at the right threshold", far, mid, {736, 300}, 1, 0},
        {"train just before it", far, mid, {735, 300}, 0, 0},
        {"train at the bottom threshold", far, mid, {400, 493}, 0, 1},
        {"train just above it", far, mid, {400, 492}, 0, 0},
        {"train at the left threshold", far, mid, {64, 300}, -1, 0},
        {"train just right of it", far, mid, {65, 300}, 0, 0},
        {"train at the top threshold", far, mid, {400, 48}, 0, -1},
        {"train just below it", far, mid, {400, 49}, 0, 0},
        {"player in a corner", far, {700, 50}, mid, 2, -2},
        // The tests run in order, each on the camera the ones before left.
        {"player right, then train left", far, {656, 300}, {64, 300}, 1, 0},
        {"player right hides the train's edge", far, {656, 300}, {737, 300}, 2, 0},
        {"player right brings the train to its edge", far, {656, 300}, {65, 300}, 1, 0},
        {"player bottom hides the train's edge", far, {400, 439}, {400, 494}, 0, 2},
        {"player top hides the train's edge", far, {400, 108}, {400, 47}, 0, -2},
        {"player left hides the train's edge", far, {144, 300}, {63, 300}, -2, 0},
        // Only the player's leftward scroll minds the camera's sign.
        {"player left with the camera at 1", {1, 20000}, {144, 300}, mid, -2, 0},
        {"player left with the camera at 0", {0, 20000}, {144, 300}, mid, 0, 0},
        {"player left with the camera below 0", {-50, 20000}, {10, 300}, mid, 0, 0},
        {"train left with the camera at 0", {0, 20000}, {144, 300}, {64, 300}, -1, 0},
        {"player top with the camera at 0", {5000, 0}, {400, 108}, mid, 0, -2},
        {"player top with the camera above 0", {5000, -300}, {400, 0}, mid, 0, -2},
    };
    for (const scrolling &c : cases) {
        SCOPED_TRACE(c.name);
        place(c.s, c.p, c.t);
        const point player_before = {player.x, player.y};
        EXPECT_EQ(ah_scroll_screen(), 0);
        EXPECT_EQ(screen_offset.x - c.s.x, c.moved_x);
        EXPECT_EQ(screen_offset.y - c.s.y, c.moved_y);
        EXPECT_EQ(player.x, player_before.x);  // all within the tether
        EXPECT_EQ(player.y, player_before.y);
    }
}

// The pull comes first, so a player pulled onto a threshold scrolls the camera in
// the same tick.
TEST_F(CameraTest, CameraSeesThePlayerAfterThePull)
{
    const point s = {10000, 20000};
    place(s, {655, 300}, {655 + 701, 300});
    ah_scroll_screen();
    EXPECT_EQ(player.x, s.x + 656);
    // +2 for the player; the train, 700 pixels further, adds its own 1.
    EXPECT_EQ(screen_offset.x, s.x + 3);

    place(s, {145, 300}, {145 - 701, 300});
    ah_scroll_screen();
    EXPECT_EQ(player.x, s.x + 144);
    EXPECT_EQ(screen_offset.x, s.x - 3);
}

// The thresholds are taken in unsigned arithmetic: on a screen less than 64 rows
// high, H - 64 wraps round. At H = 40 that is 2^32 - 24, so the player's bottom
// threshold is (82 x (2^32 - 24) mod 2^32) / 100 = (2^32 - 1968) / 100 = 42949653
// and the train's is (2^32 - 2208) / 100 = 42949650: far below the screen.
TEST_F(CameraTest, BottomThresholdsWrapOnAScreenShorterThanThePanel)
{
    constexpr int PLAYER_BOTTOM = 42949653, TRAIN_BOTTOM = 42949650;
    struct short_case {
        const char *name;
        offset p, t;
        int moved_y;
    };
    const std::vector<short_case> cases = {
        {"player far down but short of the bottom", {400, PLAYER_BOTTOM - 1}, {400, PLAYER_BOTTOM - 400}, 0},
        {"player on the bottom threshold", {400, PLAYER_BOTTOM}, {400, PLAYER_BOTTOM - 400}, 2},
        {"train on its bottom threshold", {400, TRAIN_BOTTOM - 300}, {400, TRAIN_BOTTOM}, 1},
        {"train just short of it", {400, TRAIN_BOTTOM - 300}, {400, TRAIN_BOTTOM - 1}, 0},
    };
    RESOL_Y = 40;
    for (const short_case &c : cases) {
        SCOPED_TRACE(c.name);
        place({5000, 0}, c.p, c.t);
        ah_scroll_screen();
        EXPECT_EQ(screen_offset.x, 5000);
        EXPECT_EQ(screen_offset.y, c.moved_y);
    }
}

// Within a tick the camera looks at the train after it has moved and at the player
// before the arrows move him.
TEST_F(CameraTest, CameraRunsAfterTheTrainAndBeforeTheInput)
{
    build_track("--");
    // Tick 0 puts the train on the second part, 23 px into a corner at (4096, 30000).
    const int train_x = 4096 + 23;
    const point s = {train_x - 736, 29800};  // the train lands on its right threshold
    screen_offset = s;
    player.x = s.x + 655;  // one short of the player's right threshold
    player.y = 30000;
    key[KEY_RIGHT] = 1;

    cyclecount = 0;
    main_loop();

    ASSERT_EQ(tpos.x, train_x);
    EXPECT_EQ(player.x, s.x + 657);
    EXPECT_EQ(screen_offset.x, s.x + 1);  // the train's 1, not the player's 2
    EXPECT_EQ(screen_offset.y, s.y);
}
