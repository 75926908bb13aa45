// The train and the calendar: a pixel every 8 ticks, a year every 40, a rail part
// every 400, the entry point and heading of each kind of part, and the rounding of
// the heading.
#include "support.h"

using TrainTest = GameTest;

namespace {

constexpr int DEG = 1 << 16;  // one unit of the 256-to-a-turn fixed-point angle

struct part_kind {
    char kind;
    int in_x, in_y;    // entry point, from the part's corner
    int angle;         // raw fixed-point heading
    int move_x, move_y;  // one pixel of motion
};

// Each row is known by the name of its shape, in ctest's list as in gtest's.
void PrintTo(const part_kind &k, std::ostream *os)
{
    switch (k.kind) {
    case '-': *os << "Dash"; break;
    case '/': *os << "Slash"; break;
    case '\\': *os << "Backslash"; break;
    case '|': *os << "Pipe"; break;
    default: *os << "Vee"; break;
    }
}

// The entry table of the five shapes.
const part_kind KINDS[] = {
    {'-', 23, 45, 0, 1, 0},
    {'/', 23, 60, 14680064, 1, -1},
    {'\\', 20, 20, 2097152, 1, 1},
    {'|', 45, 60, 12582912, 0, -1},
    {'V', 48, 23, 4194304, 0, 1},
};

const part_kind &kind_of(char k)
{
    for (const part_kind &p : KINDS)
        if (p.kind == k)
            return p;
    ADD_FAILURE() << "no such kind " << k;
    return KINDS[0];
}

void tick(int t)
{
    cyclecount = t;
    train_advance();
}

class TrainThroughPart : public GameTest, public testing::WithParamInterface<part_kind> {};

}  // namespace

// The train crosses a part of each kind laid second, between two '-' parts.
TEST_P(TrainThroughPart, EntersMovesAndLeavesTheCell)
{
    const part_kind k = GetParam();
    build_track(std::string("-") + k.kind + "-");
    const std::vector<rail_part *> track = nodes(railroad);
    ASSERT_EQ(track.size(), 3u);
    // The second corner lies one '-' step and one step of its own beyond the first.
    const int cx = 4000 + RAIL_STEP + template_of(k.kind).step_x;
    const int cy = 30000 + template_of(k.kind).step_y;
    ASSERT_EQ(track[1]->x, cx);
    ASSERT_EQ(track[1]->y, cy);

    tick(0);
    EXPECT_EQ(train_pos, track[1]);
    EXPECT_EQ(tpos.x, cx + k.in_x);
    EXPECT_EQ(tpos.y, cy + k.in_y);
    EXPECT_EQ(train_angle, k.angle);
    EXPECT_EQ(current_year, 1);

    for (int t = 1; t < 400; t++) {
        tick(t);
        const int steps = t / 8;
        ASSERT_EQ(tpos.x, cx + k.in_x + steps * k.move_x) << "tick " << t;
        ASSERT_EQ(tpos.y, cy + k.in_y + steps * k.move_y) << "tick " << t;
        ASSERT_EQ(train_pos, track[1]) << "tick " << t;
        ASSERT_EQ(current_year, 1 + t / 40) << "tick " << t;
    }
    // 49 pixels along the part: where the cell's track ends.
    const int end_x = cx + k.in_x + 49 * k.move_x, end_y = cy + k.in_y + 49 * k.move_y;
    EXPECT_EQ(tpos.x, end_x);
    EXPECT_EQ(tpos.y, end_y);
    EXPECT_GE(end_x, cx);
    EXPECT_LE(end_x, cx + 96);
    EXPECT_GE(end_y, cy);
    EXPECT_LE(end_y, cy + 96);

    tick(400);
    EXPECT_EQ(train_pos, track[2]);
    EXPECT_EQ(tpos.x, track[2]->x + 23);
    EXPECT_EQ(tpos.y, track[2]->y + 45);
    EXPECT_EQ(train_angle, 0);
    EXPECT_EQ(current_year, 11);
}

INSTANTIATE_TEST_SUITE_P(EachKind, TrainThroughPart, testing::ValuesIn(KINDS),
                         testing::PrintToStringParamName());

// Over a whole game on a real track: the part, the position, the heading and the
// year at every tick, from tick 0 to the victory year.
TEST_F(TrainTest, TrainFollowsTheTimelineOfAWholeGame)
{
    build_railroad(2006);
    const std::vector<rail_part *> track = nodes(railroad);
    ASSERT_EQ(track.size(), 202u);
    EXPECT_EQ(tpos.x, 0);
    EXPECT_EQ(tpos.y, 0);
    EXPECT_EQ(train_angle, 0);
    EXPECT_EQ(current_year, 0);

    for (int t = 0; t <= 80200; t++) {
        tick(t);
        const size_t index = static_cast<size_t>(t / 400 + 1);
        ASSERT_LT(index, track.size());
        const rail_part *part = track[index];
        const part_kind &k = kind_of(part->kind);
        const int steps = (t % 400) / 8;
        ASSERT_EQ(train_pos, part) << "tick " << t;
        ASSERT_EQ(current_year, t / 40 + 1) << "tick " << t;
        ASSERT_EQ(train_angle, k.angle) << "tick " << t;
        ASSERT_EQ(tpos.x, part->x + k.in_x + steps * k.move_x) << "tick " << t;
        ASSERT_EQ(tpos.y, part->y + k.in_y + steps * k.move_y) << "tick " << t;
        if (t == 80000) {
            EXPECT_EQ(train_pos, track[201]);
            EXPECT_EQ(current_year, 2001);
        }
        if (t == 80199) {
            EXPECT_EQ(current_year, 2005);
        }
    }
    EXPECT_EQ(current_year, 2006);
    EXPECT_EQ(train_pos, track[201]);
}

// Past the last part there is nothing to move to: the train stays in the last cell.
TEST_F(TrainTest, TrainStaysOnTheLastPartAtTheEndOfTheTrack)
{
    build_track("-\\");
    const std::vector<rail_part *> track = nodes(railroad);
    for (int t = 0; t <= 1200; t++)
        tick(t);
    EXPECT_EQ(train_pos, track[1]);
    EXPECT_EQ(train_angle, kind_of('\\').angle);
    EXPECT_GE(tpos.x, track[1]->x);
    EXPECT_LE(tpos.x, track[1]->x + 96);
    EXPECT_GE(tpos.y, track[1]->y);
    EXPECT_LE(tpos.y, track[1]->y + 96);
    EXPECT_EQ(current_year, 31);
}

// The heading is rounded to a whole unit, halves up, before the pixel step; a
// heading that rounds to none of the five shapes leaves the train standing.
TEST_F(TrainTest, TrainHeadingIsRoundedBeforeItsStep)
{
    struct rounding {
        int angle;
        int dx, dy;
    };
    const std::vector<rounding> cases = {
        {0, 1, 0},
        {0x7FFF, 1, 0},           // just under half a unit
        {-0x8000, 1, 0},          // -0.5 rounds up to 0
        {-0x8001, 0, 0},          // just under -0.5 rounds to -1
        {32 * DEG, 1, 1},
        {32 * DEG - 0x8000, 1, 1},  // 31.5
        {32 * DEG - 0x8001, 0, 0},  // just under 31.5
        {32 * DEG + 0x7FFF, 1, 1},
        {32 * DEG + 0x8000, 0, 0},  // 32.5 rounds to 33
        {64 * DEG - 0x8000, 0, 1},
        {192 * DEG - 0x8000, 0, -1},
        {224 * DEG - 0x8000, 1, -1},
        {16 * DEG, 0, 0},
        {96 * DEG, 0, 0},
        {256 * DEG, 0, 0},        // a full turn is not wrapped back to 0
    };
    for (const rounding &c : cases) {
        SCOPED_TRACE(testing::Message() << "angle 0x" << std::hex << c.angle);
        tpos = {500, 700};
        train_angle = c.angle;
        tick(8);
        EXPECT_EQ(tpos.x, 500 + c.dx);
        EXPECT_EQ(tpos.y, 700 + c.dy);
        EXPECT_EQ(train_angle, c.angle);  // rounding never writes the heading back
    }
}

TEST_F(TrainTest, TrainStandsStillBetweenItsSteps)
{
    build_track("---");
    tick(0);
    const point entry = tpos;
    train_angle = 32 * DEG;
    for (int t : {1, 4, 7, 9, 15, 39, 41}) {
        SCOPED_TRACE(t);
        tick(t);
        EXPECT_EQ(tpos.x, entry.x);
        EXPECT_EQ(tpos.y, entry.y);
    }
    tick(16);
    EXPECT_EQ(tpos.x, entry.x + 1);
    EXPECT_EQ(tpos.y, entry.y + 1);
    EXPECT_EQ(current_year, 1);
    tick(40);
    EXPECT_EQ(current_year, 2);
    EXPECT_EQ(tpos.x, entry.x + 2);
}

// A part of no known shape pins the train to its corner and keeps the heading.
TEST_F(TrainTest, TrainOnAPartOfUnknownShapeKeepsItsHeading)
{
    build_track("-X");
    const rail_part *odd = railroad->next;
    train_angle = 32 * DEG;
    tick(0);
    EXPECT_EQ(train_pos, odd);
    EXPECT_EQ(tpos.x, odd->x);
    EXPECT_EQ(tpos.y, odd->y);
    EXPECT_EQ(train_angle, 32 * DEG);
    tick(8);
    EXPECT_EQ(tpos.x, odd->x + 1);
    EXPECT_EQ(tpos.y, odd->y + 1);
}
