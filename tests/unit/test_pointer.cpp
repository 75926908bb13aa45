// test_pointer.cpp - the held pointer's motion counted from the positions its
// events carry, across the warps that take it back to the middle of the window.
#include "pointer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int W = 800, H = 600;  // the middle is (400, 300)

// One step of a row: a motion event, or a warp sent with the given request number.
struct step {
    enum { motion, warp } kind;
    int x = 0, y = 0;
    unsigned long serial = 0;
};

step moved(int x, int y, unsigned long serial)
{
    return {step::motion, x, y, serial};
}

step warped(unsigned long serial)
{
    return {step::warp, 0, 0, serial};
}

struct count_case {
    const char *name;
    std::vector<step> steps;
    int dx, dy;         // what the count then gives
    bool warp_due;      // at the end
};

class AimCount : public ::testing::TestWithParam<count_case> {};

TEST_P(AimCount, AddsUpWhatThePointerTravelled)
{
    const count_case &c = GetParam();
    aim_count aim;
    aim.start(W, H);
    for (const step &s : c.steps) {
        if (s.kind == step::warp) {
            ASSERT_TRUE(aim.warp_due()) << "a warp made while none was due";
            aim.warp_sent(s.serial);
        } else {
            aim.motion(s.x, s.y, s.serial);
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
                   350, 0, false}),
    [](const ::testing::TestParamInfo<count_case> &info) { return std::string(info.param.name); });

TEST(AimCountLife, LetGoItCountsNothingAndWantsNoWarp)
{
    aim_count aim;
    EXPECT_FALSE(aim.warp_due()) << "never held";
    aim.start(W, H);
    aim.warp_sent(1);
    aim.motion(400, 300, 1);
    aim.motion(410, 300, 2);
    aim.stop();
    aim.motion(700, 300, 3);
    EXPECT_FALSE(aim.warp_due());
    int dx = 0, dy = 0;
    aim.take(dx, dy);
    EXPECT_EQ(dx, 10) << "the motion counted while held is kept for play's next look";
    aim.start(W, H);
    aim.warp_sent(2);
    aim.motion(400, 300, 2);
    aim.motion(405, 300, 3);
    aim.stop();
    // Held again in a window of another size before play took the last motion: its
    // own middle, a first warp due, and the motion still play's.
    aim.start(1600, 1200);
    EXPECT_TRUE(aim.warp_due());
    EXPECT_EQ(aim.middle_x(), 800);
    EXPECT_EQ(aim.middle_y(), 600);
    aim.warp_sent(4);
    aim.motion(810, 590, 4);
    aim.take(dx, dy);
    EXPECT_EQ(dx, 10 + 5 + 10);
    EXPECT_EQ(dy, -10);
}

}  // namespace
