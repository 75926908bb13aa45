// The frame shown larger: the scale a window gets on a desktop, where the frame
// lands on a full screen, the enlarged picture against the frame it comes from,
// and the mouse's screen pixels turned into the crosshair's game pixels.
#include "support.h"

#include "showing.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int W = 800, H = 600;

struct scale_case {
    const char *name;
    int work_w, work_h, asked, scale;
};

class WindowScale : public ::testing::TestWithParam<scale_case> {};

TEST_P(WindowScale, IsTheLargestWhoseFramedWindowFits)
{
    const scale_case &c = GetParam();
    EXPECT_EQ(window_scale(c.work_w, c.work_h, W, H, c.asked), c.scale);
}

INSTANTIATE_TEST_SUITE_P(
    WorkAreas, WindowScale,
    ::testing::Values(scale_case{"FullHd", 1920, 1080, 0, 1}, scale_case{"Qhd", 2560, 1440, 0, 2},
                      scale_case{"Uhd", 3840, 2160, 0, 3}, scale_case{"Sxga", 1280, 1024, 0, 1},
                      scale_case{"QhdLessAPanel", 2560, 1400, 0, 2},
                      // 1600 x 1200 and a frame's room: 1616 x 1264.
                      scale_case{"JustRoomForTwo", 1616, 1264, 0, 2}, scale_case{"APixelShortOfTwo", 1616, 1263, 0, 1},
                      scale_case{"AskedThreeOnQhdGetsTwo", 2560, 1440, 3, 2},
                      scale_case{"AskedTwoOnUhdKeepsTwo", 3840, 2160, 2, 2},
                      scale_case{"AskedOneOnUhdKeepsOne", 3840, 2160, 1, 1},
                      scale_case{"SmallerThanTheFrameGetsOne", 640, 480, 2, 1},
                      scale_case{"UnknownAreaKeepsTheAsked", 0, 0, 4, 4},
                      scale_case{"UnknownAreaAndNoneAsked", 0, 0, 0, 1}),
    [](const ::testing::TestParamInfo<scale_case> &info) { return std::string(info.param.name); });

struct fit_case {
    const char *name;
    int screen_w, screen_h, scale;
    frame_place place;
};

class FitFrame : public ::testing::TestWithParam<fit_case> {};

TEST_P(FitFrame, CentresTheFrameAtItsSize)
{
    const fit_case &c = GetParam();
    const frame_place p = fit_frame(c.screen_w, c.screen_h, W, H, c.scale);
    EXPECT_EQ(p, c.place) << p.x << "," << p.y << " " << p.w << "x" << p.h;
}

INSTANTIATE_TEST_SUITE_P(
    Screens, FitFrame,
    ::testing::Values(fit_case{"FullHdAsLargeAsFits", 1920, 1080, 0, {240, 0, 1440, 1080}},
                      fit_case{"QhdAsLargeAsFits", 2560, 1440, 0, {320, 0, 1920, 1440}},
                      fit_case{"SxgaIsNarrower", 1280, 1024, 0, {0, 32, 1280, 960}},
                      fit_case{"SixteenByTen", 1920, 1200, 0, {160, 0, 1600, 1200}},
                      // 1366 x 768: 1024 x 768 across, to the nearest pixel of 1024.0.
                      fit_case{"LaptopScreen", 1366, 768, 0, {171, 0, 1024, 768}},
                      // 1000 x 700: 700 * 4 / 3 = 933.33 rounds down.
                      fit_case{"RoundsToTheNearestPixel", 1000, 700, 0, {33, 0, 933, 700}},
                      fit_case{"WholeScaleOne", 1920, 1080, 1, {560, 240, 800, 600}},
                      fit_case{"WholeScaleTwo", 3840, 2160, 2, {1120, 480, 1600, 1200}},
                      fit_case{"WholeScaleLoweredToFit", 1920, 1080, 3, {560, 240, 800, 600}},
                      fit_case{"AWindowOfTheScale", 1600, 1200, 2, {0, 0, 1600, 1200}},
                      fit_case{"TheFrameAsDrawn", 800, 600, 1, {0, 0, 800, 600}}),
    [](const ::testing::TestParamInfo<fit_case> &info) { return std::string(info.param.name); });

// A frame of raw 16-bit values, each pixel its own value, so that a pixel of the
// enlarged picture tells which pixel of the frame it shows.
BITMAP *numbered_frame(int (*value)(int x, int y))
{
    BITMAP *b = create_bitmap_ex(16, W, H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            putpixel(b, x, y, value(x, y));
    return b;
}

// The pixel of the frame under the centre of pixel i of a picture `shown` wide.
int under_centre(int i, int frame, int shown)
{
    return static_cast<int>(std::floor((i + 0.5) * frame / shown));
}

TEST(EnlargedFrame, EveryPixelBecomesAnExactBlockAtWholeScales)
{
    BITMAP *frame = numbered_frame([](int x, int y) { return (x * 7919 + y * 104729) & 0xFFFF; });
    for (int n : {2, 3}) {
        const frame_place place = {0, 0, n * W, n * H};
        BITMAP *big = create_bitmap_ex(16, place.w, place.h);
        enlarge_rows(frame, big, place, 0, H);
        int wrong = 0;
        for (int y = 0; y < place.h; y++)
            for (int x = 0; x < place.w; x++)
                wrong += getpixel(big, x, y) != getpixel(frame, x / n, y / n);
        EXPECT_EQ(wrong, 0) << "scale " << n;
        destroy_bitmap(big);
    }
    destroy_bitmap(frame);
}

TEST(EnlargedFrame, EveryPixelShowsTheFramePixelUnderItsCentreAtOtherSizes)
{
    // Columns numbered in one frame, rows in the other: 800 and 600 values fit 16 bits.
    BITMAP *columns = numbered_frame([](int x, int) { return x; });
    BITMAP *rows = numbered_frame([](int, int y) { return y; });
    const frame_place place = {0, 0, 1440, 1080};
    BITMAP *big = create_bitmap_ex(16, place.w, place.h);
    enlarge_rows(columns, big, place, 0, H);
    int wrong = 0;
    for (int y = 0; y < place.h; y += 7)
        for (int x = 0; x < place.w; x++)
            wrong += getpixel(big, x, y) != under_centre(x, W, place.w);
    enlarge_rows(rows, big, place, 0, H);
    for (int y = 0; y < place.h; y++)
        for (int x = 0; x < place.w; x += 7)
            wrong += getpixel(big, x, y) != under_centre(y, H, place.h);
    EXPECT_EQ(wrong, 0);
    destroy_bitmap(big);
    destroy_bitmap(rows);
    destroy_bitmap(columns);
}

TEST(EnlargedFrame, ARunOfRowsTouchesOnlyTheRowsItBecomes)
{
    BITMAP *frame = numbered_frame([](int x, int y) { return 1 + ((x + y) & 0x7FFF); });
    const frame_place place = {0, 0, 1440, 1080};
    BITMAP *big = create_bitmap_ex(16, place.w, place.h);
    clear_to_color(big, 0);
    enlarge_rows(frame, big, place, 100, 101);
    int top = 0, bottom = 0;
    enlarged_span(H, place, 100, 101, &top, &bottom);
    // Row 100 of 600 covers 180 to 181.8 of 1080: the rows whose centres lie there.
    EXPECT_EQ(top, 180);
    EXPECT_EQ(bottom, 182);
    for (int y = 0; y < place.h; y++) {
        const bool inside = y >= top && y < bottom;
        EXPECT_EQ(getpixel(big, 700, y) != 0, inside) << "row " << y;
    }
    destroy_bitmap(big);
    destroy_bitmap(frame);
}

// The game's frames shown at scale 2 in a window, and as large as fits on a full
// screen, through display_all: the shown picture is the frame, block for block,
// after the first frame and after a change that moves only some rows.
class ShownLarger : public GameTest {
protected:
    void show_on(int screen_w, int screen_h, int scale, bool flipping)
    {
        destroy_frame_buffer();
        destroy_bitmap(screen);
        screen = create_bitmap(screen_w, screen_h);
        clear_to_color(screen, colour(MAGENTA));  // anything, as a fresh screen may hold
        place_frame(screen_w, screen_h, scale);
        page_flip = flipping;
        page_num = 0;
        if (flipping) {
            destroy_bitmap(vscreen[0]);
            vscreen[0] = create_bitmap(page_width(), page_height());
            vscreen[1] = create_bitmap(page_width(), page_height());
        }
        create_frame_buffer();
    }

    BITMAP *shown() const { return page_flip ? vscreen[1 - page_num] : screen; }

    // Pixels of the shown picture that are not the frame's pixel under their
    // centre, or not black outside the frame's place.
    int wrong_pixels()
    {
        BITMAP *frame = frame_buffer();
        BITMAP *s = shown();
        const frame_place p = frame_shown();
        int wrong = 0;
        for (int y = 0; y < s->h; y++)
            for (int x = 0; x < s->w; x++) {
                const bool inside = x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h;
                const int want = inside ? getpixel(frame, under_centre(x - p.x, W, p.w), under_centre(y - p.y, H, p.h))
                                        : colour(BLACK);
                wrong += getpixel(s, x, y) != want;
            }
        return wrong;
    }
};

TEST_F(ShownLarger, TheShownPictureIsTheFrameBeforeAndAfterAChange)
{
    struct shape {
        const char *name;
        int w, h, scale;
        bool flipping;
    };
    for (const shape &s : {shape{"window at scale 2", 1600, 1200, 2, false},
                           shape{"window at scale 2, pages", 1600, 1200, 2, true},
                           shape{"full screen", 1920, 1080, 0, false},
                           shape{"full screen, pages", 1920, 1080, 0, true}}) {
        SCOPED_TRACE(s.name);
        build_railroad(3);
        crosshair = {30, -20};
        show_on(s.w, s.h, s.scale, s.flipping);
        EXPECT_EQ(page_width(), s.w);
        display_all();
        EXPECT_EQ(wrong_pixels(), 0);
        // Two frames: with pages, each page has shown the earlier picture.
        display_all();
        crosshair = {-60, 40};
        life = 7;
        display_all();
        EXPECT_EQ(wrong_pixels(), 0);
        free_railroad(railroad);
        free_railroad(rail_pieces);
        railroad = rail_pieces = train_pos = nullptr;
        if (s.flipping) {
            destroy_frame_buffer();
            destroy_bitmap(vscreen[1]);
            destroy_bitmap(vscreen[0]);
            vscreen[0] = create_bitmap(W, H);
            vscreen[1] = nullptr;
            page_flip = 0;
        }
    }
}

// Flipped pages of the full screen send the window its black bars once, and then
// only what the frame changes, within the frame's place; the window shows the page
// turned to after every flip.
TEST_F(ShownLarger, TheWindowGetsTheBarsOnceThenWhatTheFrameChanged)
{
    constexpr int FULL_W = 1920, FULL_H = 1080;
    constexpr window_part SHOWN = {240, 0, 1680, 1080};  // 1440 x 1080 in the middle
    build_railroad(3);
    crosshair = {30, -20};
    show_on(FULL_W, FULL_H, 0, true);
    window_double window(FULL_W, FULL_H, MAGENTA);
    const auto window_shows_page = [&] { return first_difference(window.picture(), shown()); };

    display_all();
    EXPECT_EQ(window_shows_page(), "");
    EXPECT_EQ(wrong_pixels(), 0);
    EXPECT_EQ(window.take_pixels_sent(), FULL_W * FULL_H);

    display_all();
    EXPECT_EQ(window_shows_page(), "");
    EXPECT_EQ(window.take_pixels_sent(), 0) << "the same frame on the other page";

    life = 7;
    display_all();
    EXPECT_EQ(window_shows_page(), "");
    EXPECT_EQ(wrong_pixels(), 0);
    const window_part box = window.sent_box();
    EXPECT_GT(window.take_pixels_sent(), 0);
    EXPECT_GE(box.left, SHOWN.left);
    EXPECT_LE(box.right, SHOWN.right);
    EXPECT_GE(box.top, (H - HUD_HEIGHT) * FULL_H / H) << "the fate points are in the panel's band";
    EXPECT_LE(box.bottom, SHOWN.bottom);

    destroy_frame_buffer();
    destroy_bitmap(vscreen[1]);
    vscreen[1] = nullptr;
    destroy_bitmap(vscreen[0]);
    vscreen[0] = create_bitmap(W, H);
    page_flip = 0;
}

TEST_F(ShownLarger, TheFrameAsDrawnNeedsNoPagesOfAnotherSize)
{
    place_frame(W, H, 1);
    EXPECT_EQ(page_width(), W);
    EXPECT_EQ(page_height(), H);
    EXPECT_EQ(frame_shown(), (frame_place{0, 0, W, H}));
}

// D screen pixels of the mouse move the crosshair D / N game pixels, whatever the
// motion is cut into: the remainders add up.
TEST(CrosshairMotion, FollowsTheHandInScreenPixels)
{
    struct motion_case {
        const char *name;
        int game, shown;
        std::vector<int> moves;
        int moved;  // game pixels in all
    };
    const std::vector<motion_case> cases = {
        {"scale 1 as it comes", 600, 600, {5, -3, 1}, 3},
        {"scale 2, one pixel at a time", 600, 1200, std::vector<int>(9, 1), 4},
        {"scale 2, back the other way", 600, 1200, std::vector<int>(9, -1), -5},
        {"scale 2, to and fro", 600, 1200, {3, -1, 3, -1}, 2},
        {"scale 3, one flick", 600, 1800, {400}, 133},
        {"scale 3, the same flick in small steps", 600, 1800, std::vector<int>(200, 2), 133},
        {"full screen, its height across", 600, 1080, std::vector<int>(1080, 1), 600},
        {"full screen, up its height", 600, 1080, std::vector<int>(540, -2), -600},
    };
    for (const motion_case &c : cases) {
        int remainder = 0, moved = 0;
        for (int d : c.moves)
            moved += screen_to_game(d, remainder, c.game, c.shown);
        EXPECT_EQ(moved, c.moved) << c.name;
        EXPECT_GE(remainder, 0) << c.name;
        EXPECT_LT(remainder, c.shown) << c.name;
    }
}

}  // namespace
