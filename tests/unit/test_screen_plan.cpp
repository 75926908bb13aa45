// test_screen_plan.cpp - the screen the game asks for on the player's desktop: the
// work area a window manager announces, checked; the monitor under the pointer and
// the room on it; and the plan for each request on Xwayland, on two monitors and
// on a screen smaller than the frame.
#include "support.h"

#include "desktop.h"

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// With a 64-bit long this is 4294967295, the unsigned reading of 32 set bits. Cut down to an int
// it would commonly become -1, so the rows that use it need the check to be made on the long
// values themselves.
constexpr long U32_MAX = static_cast<long>(UINT32_MAX);

struct work_area_case {
    const char *name;
    // Xlib returns 32-bit property items as an array of long, even where a long has 64 bits, so a
    // row can hold values past INT_MAX. The length is free too, which lets the last row hand over
    // three values instead of four.
    std::vector<long> values;  // as Xlib hands _NET_WORKAREA over
    // Empty where the values must be refused. An area that sticks out of the screen is expected to
    // be refused whole, not clipped to the part that fits.
    std::optional<area> work;
};

TEST(WorkAreas, OnlyAnAreaWithinTheScreenCounts)
{
    constexpr int W = 1920, H = 1080;
    // The values are x, y, width and height, and a far edge may equal the screen's: 1919 + 1 =
    // 1920 passes, 100 + 1821 = 1921 does not. The rows near INT_MAX and LONG_MAX would overflow a
    // plain sum of corner and side. In the row with a side of -1 beside a corner of 1 the sum is
    // 0, which lies within the screen, so the sign of a side has to be looked at apart from the
    // sum.
    const std::vector<work_area_case> cases = {
        {"a panel at the top", {0, 24, 1920, 1056}, area{0, 24, 1920, 1056}},
        {"the whole screen", {0, 0, 1920, 1080}, area{0, 0, 1920, 1080}},
        {"a pixel in the far corner", {1919, 1079, 1, 1}, area{1919, 1079, 1, 1}},
        {"zeros", {0, 0, 0, 0}, std::nullopt},
        {"no width", {0, 0, 0, 1080}, std::nullopt},
        {"no height", {0, 0, 1920, 0}, std::nullopt},
        {"a negative width", {0, 0, -1920, 1080}, std::nullopt},
        {"a negative height", {0, 0, 1920, -1}, std::nullopt},
        {"a corner left of the screen", {-10, 0, 100, 100}, std::nullopt},
        {"a corner above the screen", {0, -1, 100, 100}, std::nullopt},
        {"a pixel wider than the screen", {0, 0, 1921, 1080}, std::nullopt},
        {"a pixel taller than the screen", {0, 0, 1920, 1081}, std::nullopt},
        {"reaching past the right edge", {100, 0, 1821, 1080}, std::nullopt},
        {"a corner on the right edge", {1920, 0, 10, 10}, std::nullopt},
        {"a corner on the bottom edge", {0, 1080, 10, 10}, std::nullopt},
        {"sides of INT_MAX", {0, 0, INT_MAX, INT_MAX}, std::nullopt},
        {"a corner at INT_MAX", {INT_MAX, INT_MAX, 10, 10}, std::nullopt},
        {"a corner beside INT_MAX with a side past it", {1, 1, INT_MAX, INT_MAX}, std::nullopt},
        {"everything INT_MAX", {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, std::nullopt},
        {"sides of UINT32 max", {0, 0, U32_MAX, U32_MAX}, std::nullopt},
        {"a corner at UINT32 max", {U32_MAX, U32_MAX, 1920, 1080}, std::nullopt},
        {"everything UINT32 max", {U32_MAX, U32_MAX, U32_MAX, U32_MAX}, std::nullopt},
        {"CARDINALs of -1 sign-extended", {-1, -1, -1, -1}, std::nullopt},
        {"a side of -1 beside a corner of 1", {1, 1, -1, 1079}, std::nullopt},
        {"everything LONG_MAX", {LONG_MAX, LONG_MAX, LONG_MAX, LONG_MAX}, std::nullopt},
        {"everything LONG_MIN", {LONG_MIN, LONG_MIN, LONG_MIN, LONG_MIN}, std::nullopt},
        {"a corner of 0 and sides of LONG_MAX", {0, 0, LONG_MAX, LONG_MAX}, std::nullopt},
        {"three values", {0, 0, 1920}, std::nullopt},
    };
    // EXPECT_EQ lets the remaining rows run after a failure, and the name tells which row it was.
    for (const work_area_case &c : cases)
        EXPECT_EQ(checked_work_area(c.values, W, H), c.work) << c.name;
}

TEST(WorkAreas, OverlapsOfAreasAtTheEdgesOfIntStayInRange)
{
    struct overlap_case {
        const char *name;
        // The expected overlap is compared in full, so its corner counts even where a side is 0.
        area a, b, common;
    };
    // The corner is the larger of the two left and top edges, the size runs to the smaller of the
    // right and bottom ones, and a negative size becomes 0. In the first row x runs from 1920 to
    // 4480 and y from 30 to 1440, giving 2560 x 1410. Areas side by side keep the corner 1920, 0
    // and the height 1080 with a width of 0, so an empty overlap need not be all zeros. An edge
    // such as INT_MAX + INT_MAX does not fit an int and needs a wider type on the way.
    const std::vector<overlap_case> cases = {
        {"a monitor and a work area on it", {1920, 0, 2560, 1440}, {0, 30, 4480, 1410}, {1920, 30, 2560, 1410}},
        {"areas side by side", {0, 0, 1920, 1080}, {1920, 0, 2560, 1440}, {1920, 0, 0, 1080}},
        {"an area reaching past INT_MAX", {INT_MAX - 1, 0, INT_MAX, 10}, {0, 0, INT_MAX, INT_MAX},
         {INT_MAX - 1, 0, 1, 10}},
        {"two areas reaching past INT_MAX", {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
         {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {INT_MAX, INT_MAX, INT_MAX, INT_MAX}},
        {"an area from INT_MIN", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {0, 0, 100, 100}, {0, 0, 0, 0}},
        {"negative sides", {0, 0, -5, -5}, {0, 0, 100, 100}, {0, 0, 0, 0}},
        {"negative sides of INT_MIN", {INT_MAX, INT_MAX, INT_MIN, INT_MIN}, {0, 0, INT_MAX, INT_MAX},
         {INT_MAX, INT_MAX, 0, 0}},
    };
    for (const overlap_case &c : cases)
        EXPECT_EQ(overlap(c.a, c.b), c.common) << c.name;
}

// ---- the monitor and the room on it ----

constexpr area LEFT = {0, 0, 1920, 1080};
// Taller than LEFT by 360 rows, so the screen has a strip below the left monitor, at y from 1080
// to 1439, that no monitor shows.
constexpr area RIGHT = {1920, 0, 2560, 1440};
// The box around both monitors: 1920 + 2560 = 4480 wide and as high as the taller one.
constexpr area BOTH_SCREEN = {0, 0, 4480, 1440};
// The order matters: the first monitor listed is the answer when the pointer is on none.
const std::vector<area> TWO_MONITORS = {LEFT, RIGHT};

TEST(Monitors, TheOneUnderThePointerIsChosen)
{
    struct pointer_case {
        const char *name;
        std::vector<area> monitors;
        int x, y;
        area chosen;
    };
    // Right and bottom edges are exclusive: x = 1919 is still on the left monitor, 1920 is on the
    // right one, whose last pixel is 1920 + 2560 - 1 = 4479. The point 100, 1200 lies in the strip
    // below the left monitor, and swapping the list there changes the answer, which shows that the
    // fallback goes by order and not by distance. With an empty list the whole screen is returned.
    const std::vector<pointer_case> cases = {
        {"on the left monitor", TWO_MONITORS, 100, 100, LEFT},
        {"on the right monitor", TWO_MONITORS, 3000, 1200, RIGHT},
        {"on the left monitor's last pixel", TWO_MONITORS, 1919, 1079, LEFT},
        {"on the right monitor's first pixel", TWO_MONITORS, 1920, 0, RIGHT},
        {"on the right monitor's last pixel", TWO_MONITORS, 4479, 1439, RIGHT},
        {"below the left monitor, on none", TWO_MONITORS, 100, 1200, LEFT},
        {"the right monitor listed first, the pointer on none", {RIGHT, LEFT}, 100, 1200, RIGHT},
        {"no monitors told of", {}, 3000, 1200, BOTH_SCREEN},
    };
    for (const pointer_case &c : cases)
        EXPECT_EQ(monitor_under(c.monitors, c.x, c.y, BOTH_SCREEN), c.chosen) << c.name;
}

TEST(Monitors, TheRoomIsTheWorkAreaOnTheMonitorWithAMarginWhereItSpansSeveral)
{
    struct room_case {
        const char *name;
        area monitor;
        std::optional<area> work;
        // Empty in the rows with one screen, where the work area cannot span several monitors and
        // so is taken without a margin.
        std::vector<area> monitors;
        area room;
    };
    // A work area that touches one monitor is cut to it, and one that misses the chosen monitor
    // leaves that monitor whole. One that spans several says little about each, so the room is
    // then the monitor less 48 on every side: 1920 + 48 = 1968, 2560 - 96 = 2464 and 1440 - 96 =
    // 1344. The height comes from the monitor, not from the work area's 1410 or 1054. On the 160 x
    // 120 monitor the margin would leave 64 x 24, so it is dropped.
    const std::vector<room_case> cases = {
        {"one screen, no work area", {0, 0, 1920, 1080}, std::nullopt, {}, {0, 0, 1920, 1080}},
        {"one screen, a panel at the bottom", {0, 0, 1920, 1080}, area{0, 0, 1920, 1050}, {},
         {0, 0, 1920, 1050}},
        {"the right monitor, no work area", RIGHT, std::nullopt, TWO_MONITORS, RIGHT},
        {"the right monitor, its own work area", RIGHT, area{1920, 30, 2560, 1410}, TWO_MONITORS,
         {1920, 30, 2560, 1410}},
        {"the left monitor, the work area on the right one", LEFT, area{1920, 30, 2560, 1410}, TWO_MONITORS,
         LEFT},
        {"the right monitor, a work area over both", RIGHT, area{0, 0, 4480, 1410}, TWO_MONITORS,
         {1968, 48, 2464, 1344}},
        {"the left monitor, a work area over both", LEFT, area{0, 0, 4480, 1410}, TWO_MONITORS,
         {48, 48, 1824, 984}},
        // A panel at the bottom of the left monitor, the work area's height cut to both.
        {"the right monitor, a work area over both short of the left one's panel", RIGHT,
         area{0, 0, 4480, 1054}, TWO_MONITORS, {1968, 48, 2464, 1344}},
        {"a small monitor, too small for the margin", {0, 0, 160, 120}, area{0, 0, 2080, 1080},
         {{0, 0, 160, 120}, {160, 0, 1920, 1080}}, {0, 0, 160, 120}},
    };
    for (const room_case &c : cases)
        EXPECT_EQ(room_on_monitor(c.monitor, c.work, c.monitors), c.room) << c.name;
}

// ---- the plan ----

const std::string LIBRARY_FULL_SCREEN = "[DD]  No screen asked for: playing in the library's own full screen";
// The logged lines are compared whole, tag and spacing included, so a change of wording in the log
// has to be made here as well.
const std::string XWAYLAND = "[++]  The X server is Xwayland, where the library's own full screen gets no "
                             "keyboard: playing full screen in a window of the desktop's";

struct plan_case {
    // Used as the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores, unlike the free text in the tables above.
    const char *name;
    int request;
    // 0 means that the player asked for no scale.
    int scale;
    desktop_facts desk;
    // Driver, width, height, scale and full screen. The scale is 0 where the picture is not shown
    // at a whole multiple of 800 x 600, as in 1920 x 1080 or 523 x 392.
    screen_plan plan;
    // An empty list is a check too: the plan must then log nothing, as when the player gets just
    // what was asked for.
    std::vector<std::string> lines;  // every line the plan logs
};

class ScreenPlans : public GameTest, public ::testing::WithParamInterface<plan_case> {
protected:
    // The two requests are globals that outlive the fixture, so they go back to "nothing asked"
    // here; otherwise a later test in the same process would start with this row's request.
    void TearDown() override
    {
        screen_request = GFX_AUTODETECT;
        scale_request = 0;
        GameTest::TearDown();
    }
};

constexpr area FULL_HD = {0, 0, 1920, 1080};
constexpr area SMALL = {0, 0, 640, 480};
// The size of the game's frame. The W and H inside the first work area test are local to it and
// stand for a screen.
constexpr int W = 800, H = 600;

// The facts of a desktop whose X server could be asked and is not Xwayland.
desktop_facts plain(area monitor, area room)
{
    return {true, false, monitor, room};
}

TEST_P(ScreenPlans, FitTheMonitorAndSayWhatThePlayerDidNotChoose)
{
    const plan_case &c = GetParam();
    // The request reaches plan_for_desktop through these globals and not through its arguments, so
    // both must be set before the call.
    screen_request = c.request;
    scale_request = c.scale;
    // The result is dropped on purpose: the comparison at the end is meant for the lines logged
    // from here on.
    log_lines();
    const screen_plan plan = plan_for_desktop(c.desk, W, H);
    // Compared field by field, so that a failure names the part of the plan that is wrong.
    EXPECT_EQ(plan.driver, c.plan.driver);
    EXPECT_EQ(plan.w, c.plan.w);
    EXPECT_EQ(plan.h, c.plan.h);
    EXPECT_EQ(plan.scale, c.plan.scale);
    EXPECT_EQ(plan.full_screen, c.plan.full_screen);
    EXPECT_EQ(log_lines(), c.lines);
}

// A window takes the largest whole scale that fits the room: 2464 x 1344 holds 800 x 600 twice
// (1344 / 600 = 2.24), 1824 x 984 once (984 / 600 = 1.64). Where the monitor cannot hold the
// frame, the picture shrinks in its 4:3 shape: a room of 1024 x 576 less 16 and 64 leaves 1008 x
// 512, and 512 * 4 / 3 rounds to 683. Full screen in a window takes the monitor's own size
// instead.
INSTANTIATE_TEST_SUITE_P(
    Desktops, ScreenPlans,
    ::testing::Values(
        plan_case{"NothingAskedOnAPlainServer", GFX_AUTODETECT, 0, plain(FULL_HD, FULL_HD),
                  {GFX_AUTODETECT, W, H, 1, false}, {LIBRARY_FULL_SCREEN}},
        plan_case{"NothingAskedWithNoServerToAsk", GFX_AUTODETECT, 0, {false, false, {}, {}},
                  {GFX_AUTODETECT, W, H, 1, false}, {}},
        plan_case{"NothingAskedOnXwayland", GFX_AUTODETECT, 0, {true, true, FULL_HD, FULL_HD},
                  {GFX_AUTODETECT_WINDOWED, 1920, 1080, 0, true}, {XWAYLAND}},
        plan_case{"FullScreenOnXwayland", GFX_AUTODETECT_FULLSCREEN, 0, {true, true, FULL_HD, FULL_HD},
                  {GFX_AUTODETECT_WINDOWED, 1920, 1080, 0, true}, {}},
        plan_case{"WindowOnXwayland", GFX_AUTODETECT_WINDOWED, 0, {true, true, FULL_HD, {0, 0, 1920, 1050}},
                  {GFX_AUTODETECT_WINDOWED, W, H, 1, false}, {}},
        // A scale alone asks for a window, on Xwayland as anywhere.
        plan_case{"ScaleAloneOnXwayland", GFX_AUTODETECT, 2, {true, true, RIGHT, RIGHT},
                  {GFX_AUTODETECT_WINDOWED, 1600, 1200, 2, false}, {}},
        plan_case{"WindowOnTheRightMonitorOfAWorkAreaOverBoth", GFX_AUTODETECT_WINDOWED, 0,
                  plain(RIGHT, {1968, 48, 2464, 1344}), {GFX_AUTODETECT_WINDOWED, 1600, 1200, 2, false}, {}},
        plan_case{"WindowOnTheLeftMonitorOfAWorkAreaOverBoth", GFX_AUTODETECT_WINDOWED, 0,
                  plain(LEFT, {48, 48, 1824, 984}), {GFX_AUTODETECT_WINDOWED, W, H, 1, false}, {}},
        plan_case{"FullScreenOnTheRightMonitor", GFX_AUTODETECT_FULLSCREEN, 0, plain(RIGHT, RIGHT),
                  {GFX_AUTODETECT_WINDOWED, 2560, 1440, 0, true}, {}},
        // A work area of zeros is taken as absent: the room is the monitor.
        plan_case{"LargestScaleOnAMonitorWithNoWorkArea", GFX_AUTODETECT, 16, plain(FULL_HD, FULL_HD),
                  {GFX_AUTODETECT_WINDOWED, W, H, 1, false},
                  {"[++]  Scale 16 does not fit the work area of 1920x1080, using scale 1"}},
        plan_case{"NothingAskedOnASmallScreen", GFX_AUTODETECT, 0, plain(SMALL, SMALL),
                  {GFX_AUTODETECT_WINDOWED, 640, 480, 0, true},
                  {"[++]  The screen of 640x480 cannot hold the library's own full screen of 800x600: playing "
                   "full screen in a window of the desktop's",
                   "[++]  The screen of 640x480 is smaller than the game's picture of 800x600: showing it at "
                   "640x480"}},
        plan_case{"FullScreenAtScaleOneOnASmallScreen", GFX_AUTODETECT_FULLSCREEN, 1, plain(SMALL, SMALL),
                  {GFX_AUTODETECT_WINDOWED, 640, 480, 0, true},
                  {"[++]  The screen of 640x480 is smaller than the game's picture of 800x600: showing it at "
                   "640x480"}},
        // Framed in the room less a panel: 624 x 392 of room, the frame's shape kept.
        plan_case{"WindowOnASmallScreen", GFX_AUTODETECT_WINDOWED, 0, plain(SMALL, {0, 24, 640, 456}),
                  {GFX_AUTODETECT_WINDOWED, 523, 392, 0, false},
                  {"[++]  The screen of 640x480 is smaller than the game's picture of 800x600: showing it at "
                   "523x392"}},
        plan_case{"WindowOnAScreenShorterThanTheFrame", GFX_AUTODETECT_WINDOWED, 1,
                  plain({0, 0, 1024, 576}, {0, 0, 1024, 576}), {GFX_AUTODETECT_WINDOWED, 683, 512, 0, false},
                  {"[++]  The screen of 1024x576 is smaller than the game's picture of 800x600: showing it at "
                   "683x512"}},
        // The frame itself fits: the window keeps it whole, its frame over the edges.
        plan_case{"WindowOnAScreenOfTheFramesSize", GFX_AUTODETECT_WINDOWED, 0,
                  plain({0, 0, 800, 600}, {0, 0, 800, 600}), {GFX_AUTODETECT_WINDOWED, W, H, 1, false}, {}},
        plan_case{"NothingAskedOnAScreenOfTheFramesSize", GFX_AUTODETECT, 0,
                  plain({0, 0, 800, 600}, {0, 0, 800, 600}), {GFX_AUTODETECT, W, H, 1, false},
                  {LIBRARY_FULL_SCREEN}}),
    [](const ::testing::TestParamInfo<plan_case> &info) { return std::string(info.param.name); });

}  // namespace
