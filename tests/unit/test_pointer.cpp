// test_pointer.cpp - the held pointer's motion counted from a mouse's own reports
// and from the positions the pointer's events carry, across the warps that take it
// back to the middle of the window.
#include "pointer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int W = 800, H = 600;  // the middle is (400, 300)
constexpr int LEFT = 100, TOP = 50;  // the window's place on the screen

// One step of a row: a pointer event, a warp sent with the given request number, or
// a mouse's own report.
struct step {
    enum { motion, warp, mouse, xtest, found } kind;
    double x = 0, y = 0;
    unsigned long serial = 0;
    unsigned long time = 0;
};

// A pointer event of its own, at a time no mouse reported at.
step moved(int x, int y, unsigned long serial)
{
    return {step::motion, double(x), double(y), serial, 100000 + serial};
}

// The pointer event that follows a mouse's report made at `time`.
step moved_at(int x, int y, unsigned long serial, unsigned long time)
{
    return {step::motion, double(x), double(y), serial, time};
}

step warped(unsigned long serial)
{
    return {step::warp, 0, 0, serial, 0};
}

step mouse(double dx, double dy, unsigned long time)
{
    return {step::mouse, dx, dy, 0, time};
}

// XTEST's report of a move by (a, b), or to the point (a, b) of the screen.
step xtest(double a, double b, unsigned long time)
{
    return {step::xtest, a, b, 0, time};
}

// A look at where the pointer stands, answered for the request `serial`.
step found(int x, int y, unsigned long serial)
{
    return {step::found, double(x), double(y), serial, 0};
}

struct count_case {
    const char *name;
    std::vector<step> steps;
    int dx, dy;         // what the count then gives
    bool warp_due;      // at the end
    bool warps = true;  // false: a server that reports a mouse's own motion
};

class AimCount : public ::testing::TestWithParam<count_case> {};

TEST_P(AimCount, AddsUpWhatThePointerTravelled)
{
    const count_case &c = GetParam();
    aim_count aim;
    aim.start(W, H, c.warps);
    for (const step &s : c.steps) {
        if (s.kind == step::warp) {
            ASSERT_TRUE(aim.warp_due()) << "a warp made while none was due";
            aim.warp_sent(s.serial);
        } else if (s.kind == step::mouse) {
            aim.mouse_motion(s.x, s.y, s.time);
        } else if (s.kind == step::xtest) {
            aim.xtest_motion(s.x, s.y, s.time);
        } else if (s.kind == step::found) {
            aim.found_at(int(s.x), int(s.y), s.serial);
        } else {
            aim.motion(int(s.x), int(s.y), int(s.x) + LEFT, int(s.y) + TOP, s.serial, s.time);
        }
    }
    int dx = 0, dy = 0;
    aim.take(dx, dy);
    EXPECT_EQ(dx, c.dx);
    EXPECT_EQ(dy, c.dy);
    EXPECT_EQ(aim.warp_due(), c.warp_due);
    int again_x = 0, again_y = 0;
    aim.take(again_x, again_y);
    EXPECT_EQ(again_x, 0) << "the motion was handed over twice";
    EXPECT_EQ(again_y, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AimCount,
    ::testing::Values(
        // Where the pointer stood before the first warp is not known: nothing counts
        // until the warp's own motion places it in the middle.
        count_case{"BeforeTheFirstWarpNothingCounts", {moved(10, 10, 1), moved(30, 10, 2)}, 0, 0, true},
        count_case{"TheFirstWarpsMotionCountsFromTheMiddle",
                   {warped(5), moved(400, 300, 5), moved(420, 290, 6)}, 20, -10, false},
        // Motions the server made before it took the warp still count from where the
        // pointer then stood, though read after the warp was sent.
        count_case{"MotionMadeBeforeTheWarpCountsFromTheLastPlace",
                   {warped(5), moved(400, 300, 5), moved(500, 300, 6), warped(9), moved(540, 300, 8),
                    moved(400, 300, 9), moved(410, 300, 10)},
                   150, 0, false},
        // The warp's own motion may never come (the pointer already in the middle):
        // the first motion the server made after it counts from the middle all the same.
        count_case{"AfterTheWarpEveryMotionCountsFromTheMiddle",
                   {warped(5), moved(400, 300, 5), moved(600, 500, 6), warped(7), moved(380, 320, 12)},
                   180, 220, false},
        // A sixteenth of the window off the middle: 50 px across, 37 down.
        count_case{"ALittleOffTheMiddleStays", {warped(1), moved(400, 300, 1), moved(450, 337, 2)}, 50, 37, false},
        count_case{"FurtherAcrossGoesBack", {warped(1), moved(400, 300, 1), moved(451, 300, 2)}, 51, 0, true},
        count_case{"FurtherDownGoesBack", {warped(1), moved(400, 300, 1), moved(400, 338, 2)}, 0, 38, true},
        count_case{"NoSecondWarpWhileOneIsOnItsWay",
                   {warped(1), moved(400, 300, 1), moved(700, 300, 2), warped(3), moved(750, 300, 2)},
                   350, 0, false},
        // A mouse's report counts, and the pointer event of the same motion only says
        // where the pointer went; pushed on at the window's edge, where the pointer
        // stays, the mouse still counts.
        count_case{"AMouseCountsOnceAndWholeAtTheEdge",
                   {found(400, 300, 1), mouse(30, -4, 50), moved_at(430, 296, 2, 50), mouse(500, 0, 51)},
                   530, -4, false, false},
        count_case{"APointerEventNoMouseMadeCountsBesideTheMouse",
                   {found(400, 300, 1), mouse(10, 0, 7), moved_at(410, 300, 2, 7), moved(460, 300, 3)},
                   60, 0, false, false},
        // An X server in a compositor takes the mouse's report and the pointer's
        // event from two streams: a few milliseconds apart, either first.
        count_case{"AMouseWhosePointerEventComesLaterCountsOnce",
                   {found(400, 300, 1), mouse(10, 0, 5), moved_at(410, 300, 2, 7), mouse(5, 5, 30),
                    moved_at(415, 305, 3, 30)},
                   15, 5, false, false},
        count_case{"APointerEventBeforeItsMouseReportCountsOnce",
                   {found(400, 300, 1), moved_at(410, 300, 2, 5), mouse(10, 0, 6), moved_at(420, 300, 3, 9),
                    mouse(10, 0, 9)},
                   20, 0, false, false},
        count_case{"AReportLongBeforeAnEventIsNotItsMotion",
                   {found(400, 300, 1), mouse(10, 0, 5), moved_at(430, 300, 2, 100), mouse(4, 0, 200)},
                   44, 0, false, false},
        // XTEST's numbers are a move by an amount where the pointer did not go to
        // them as a point: they count whole, also at the window's edge.
        count_case{"XtestMovedByAnAmountCountsWhole",
                   {found(400, 300, 1), xtest(30, 0, 5), moved_at(430, 300, 2, 5), xtest(500, 0, 6),
                    moved_at(799, 300, 3, 6)},
                   530, 0, false, false},
        // Put at the point, or as near as the window holds it: by position.
        count_case{"XtestMovedToAPointCountsByPosition",
                   {found(400, 300, 1), xtest(600, 380, 5), moved_at(500, 330, 2, 5), xtest(2000, 380, 6),
                    moved_at(799, 330, 3, 6)},
                   399, 30, false, false},
        // A full screen's window reaches past the picture's size.
        count_case{"XtestMovedToAPointBeyondThePictureCountsByPosition",
                   {found(400, 300, 1), xtest(1100, 350, 5), moved_at(1000, 300, 2, 5)}, 600, 0, false, false},
        // A tablet's or a script's pointer is left where it was put: a warp would be
        // undone by the next move to a point, and the jump back counted.
        count_case{"PlacedPointersCountByPositionAndStayPut",
                   {found(400, 300, 1), moved(470, 300, 2), moved(790, 310, 3)}, 390, 10, false, false},
        // Events made before the look was answered, though read after it, tell
        // nothing of where the pointer went since.
        count_case{"MotionBeforeThePointerIsFoundDoesNotCount",
                   {moved(10, 10, 1), found(400, 300, 3), moved(420, 300, 2), moved(430, 300, 3)},
                   30, 0, false, false},
        count_case{"AMouseBeforeThePointerIsFoundCounts", {mouse(5, -5, 3)}, 5, -5, false, false},
        count_case{"PartsOfAPixelAddUp",
                   {found(400, 300, 1), mouse(0.4, -0.4, 5), mouse(0.4, -0.4, 6), mouse(0.4, -0.4, 7)},
                   1, -1, false, false},
        // What no mouse could report is dropped whole, both axes.
        count_case{"AReportNoMouseMakesIsDropped",
                   {found(400, 300, 1), mouse(1e12, 3, 5), mouse(std::nan(""), 3, 6),
                    mouse(2, std::numeric_limits<double>::infinity(), 7), mouse(-2, 1, 8)},
                   -2, 1, false, false}),
    [](const ::testing::TestParamInfo<count_case> &info) { return std::string(info.param.name); });

TEST(AimCountLife, LetGoItCountsNothingAndWantsNoWarp)
{
    aim_count aim;
    EXPECT_FALSE(aim.warp_due()) << "never held";
    aim.start(W, H, true);
    aim.warp_sent(1);
    aim.motion(400, 300, 400 + LEFT, 300 + TOP, 1, 1);
    aim.motion(410, 300, 410 + LEFT, 300 + TOP, 2, 2);
    aim.stop();
    aim.motion(700, 300, 700 + LEFT, 300 + TOP, 3, 3);
    aim.mouse_motion(90, 0, 4);
    EXPECT_FALSE(aim.warp_due());
    int dx = 0, dy = 0;
    aim.take(dx, dy);
    EXPECT_EQ(dx, 10) << "the motion counted while held is kept for play's next look";
    aim.start(W, H, true);
    aim.warp_sent(2);
    aim.motion(400, 300, 400 + LEFT, 300 + TOP, 2, 5);
    aim.motion(405, 300, 405 + LEFT, 300 + TOP, 3, 6);
    aim.stop();
    // Held again in a window of another size before play took the last motion: its
    // own middle, a first warp due, and the motion still play's.
    aim.start(1600, 1200, true);
    EXPECT_TRUE(aim.warp_due());
    EXPECT_EQ(aim.middle_x(), 800);
    EXPECT_EQ(aim.middle_y(), 600);
    aim.warp_sent(4);
    aim.motion(810, 590, 810 + LEFT, 590 + TOP, 4, 7);
    aim.take(dx, dy);
    EXPECT_EQ(dx, 10 + 5 + 10);
    EXPECT_EQ(dy, -10);
}

}  // namespace
