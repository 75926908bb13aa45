// The boxes drawn over the stopped game: pause, help, loser and winner, read back
// pixel by pixel.
#include "support.h"

#include <optional>

namespace {

constexpr rgb BACKDROP = {40, 80, 120};  // stands for the frozen world under the boxes

// A grey box with a blue outline from (left, top) to (right, bottom), and nothing
// of it outside.
void expect_box(BITMAP *b, int left, int top, int right, int bottom, rgb fill)
{
    const int mid_x = (left + right) / 2, mid_y = (top + bottom) / 2;
    for (auto [x, y] : {std::pair{left, top}, {right, top}, {left, bottom}, {right, bottom}, {mid_x, top},
                        {mid_x, bottom}, {left, mid_y}, {right, mid_y}})
        EXPECT_TRUE(is_colour(b, x, y, BLUE)) << "outline at " << x << ", " << y;
    EXPECT_TRUE(is_colour(b, left + 1, top + 1, fill));
    EXPECT_TRUE(is_colour(b, right - 1, bottom - 1, fill));
    EXPECT_TRUE(is_colour(b, left + 1, bottom - 1, fill));
    EXPECT_TRUE(region_is(b, left - 1, top, left - 1, bottom, BACKDROP)) << "left of the box";
    EXPECT_TRUE(region_is(b, right + 1, top, right + 1, bottom, BACKDROP)) << "right of the box";
    EXPECT_TRUE(region_is(b, left, top - 1, right, top - 1, BACKDROP)) << "above the box";
    EXPECT_TRUE(region_is(b, left, bottom + 1, right, bottom + 1, BACKDROP)) << "below the box";
}

struct text_at {
    int x, y;
    const char *text;
    rgb ink;
};

class OverlayTest : public GameTest {
protected:
    void draw(int paused)
    {
        GAME_PAUSED = paused;
        clear_to_color(back(), colour(BACKDROP));
        display_pause_screen();
    }
};

TEST_F(OverlayTest, StoppedClockAloneDrawsNothing)
{
    draw(PAUSE_STOPPED);
    EXPECT_TRUE(region_is(back(), 0, 0, 799, 599, BACKDROP));
}

TEST_F(OverlayTest, PauseAndEndBoxes)
{
    struct box_case {
        int paused;
        int left, right;  // the box runs from row 120 to row 480
        std::vector<text_at> texts;
        bool escape_hint;
    };
    const std::vector<box_case> cases = {
        {PAUSE_STOPPED | PAUSE_SCREEN,
         160,
         640,
         {{376, 240, "PAUSED", RED}, {348, 312, "'p' to resume", BLACK}},
         false},
        {PAUSE_STOPPED | PAUSE_LOST,
         80,
         720,
         {{372, 240, "LOSER !", RED},
          // 69 characters centred on 400: columns 124 to 675
          {124, 312, "Fortunately, your miserable failure did not happen in the real world.", BLACK},
          {244, 322, "Please, never apply for being Gravolux.", BLACK}},
         true},
        {PAUSE_STOPPED | PAUSE_WON,
         80,
         720,
         {{368, 240, "WINNER !", RED}, {288, 312, "Guys like you are priceless.", BLACK}},
         true},
    };
    for (const box_case &c : cases) {
        SCOPED_TRACE(c.paused);
        draw(c.paused);
        BITMAP *b = back();
        expect_box(b, c.left, 120, c.right, 480, GREY);
        for (const text_at &t : c.texts)
            EXPECT_TRUE(shows_text(b, t.x, t.y, t.text, t.ink, GREY));
        // Not centred: its left edge on the pause box's left edge, 12 rows above the bottom.
        if (c.escape_hint) {
            EXPECT_TRUE(shows_text(b, 160, 468, "Escape to quit", DARK_GREY, GREY));
        } else {
            EXPECT_TRUE(region_is(b, 161, 460, 639, 479, GREY)) << "no hint in the pause box";
        }
        // Only the boxes' rows are touched: the panel at the bottom stays visible.
        EXPECT_TRUE(region_is(b, 0, 0, 799, 119, BACKDROP));
        EXPECT_TRUE(region_is(b, 0, 481, 799, 599, BACKDROP));
    }
}

TEST_F(OverlayTest, HelpDrawsOnlyTheHelpPanel)
{
    struct help_case {
        short page;
        const char *counter;
    };
    const std::vector<help_case> cases = {{2, "Page: 2/5"}, {0, "Page: 0/5"}};
    const std::vector<text_at> tabs = {
        {220, 100, "1 plot", {}}, {313, 100, "2 rules", {}}, {415, 100, "3 controls", {}},
        {537, 100, "4 misc", {}}, {630, 100, "5 credits", {}},
    };
    for (const help_case &c : cases) {
        SCOPED_TRACE(c.page);
        help_page_num = c.page;
        draw(PAUSE_STOPPED | PAUSE_HELP);
        BITMAP *b = back();
        expect_box(b, 64, 60, 736, 540, GREY);
        EXPECT_TRUE(shows_text(b, 384, 68, "HELP", RED, GREY));
        EXPECT_TRUE(shows_text(b, 120, 100, "Summary", (rgb{10, 70, 10}), GREY));
        for (size_t i = 0; i < tabs.size(); i++) {
            const rgb ink = static_cast<int>(i + 1) == c.page ? rgb{31, 31, 31} : rgb{95, 95, 95};
            EXPECT_TRUE(shows_text(b, tabs[i].x, tabs[i].y, tabs[i].text, ink, GREY));
        }
        // The frame round the tabs.
        for (auto [x, y] : {std::pair{115, 90}, {710, 110}, {400, 90}, {400, 110}, {115, 100}, {710, 100}})
            EXPECT_TRUE(is_colour(b, x, y, (rgb{192, 192, 192}))) << x << ", " << y;
        EXPECT_TRUE(shows_text(b, 656, 515, c.counter, (rgb{31, 31, 31}), GREY));
        EXPECT_TRUE(shows_text(b, 344, 528, "'f1' to resume", DARK_GREY, GREY));
        // The page's text lies in rows 160 to 500; page 0 has none.
        const bool text_area_empty = region_is(b, 65, 160, 735, 500, GREY);
        EXPECT_EQ(text_area_empty, c.page == 0);
        EXPECT_TRUE(region_is(b, 65, 120, 735, 159, GREY)) << "no pause or end box title over the help";
    }
}

TEST_F(OverlayTest, LaterLayersCoverEarlierOnes)
{
    // Pause box, help panel, loser box, winner box: each set bit draws over the ones
    // before it.
    struct stack_case {
        int paused;
        text_at shown;  // the top layer's title
        int hidden_y;   // a row of an earlier layer's text, all grey from 160 to 639
        int outline_x;  // the top layer's left edge, on row 300
    };
    help_page_num = 1;
    const std::vector<stack_case> cases = {
        // The help panel hides the pause box's outline and its "'p' to resume".
        {PAUSE_SCREEN | PAUSE_HELP, {384, 68, "HELP", RED}, 312, 64},
        // The loser box hides the help page's third line.
        {PAUSE_HELP | PAUSE_LOST, {372, 240, "LOSER !", RED}, 180, 80},
        // The winner box hides the loser's second line.
        {PAUSE_LOST | PAUSE_WON, {368, 240, "WINNER !", RED}, 322, 80},
    };
    for (const stack_case &c : cases) {
        SCOPED_TRACE(c.paused);
        draw(PAUSE_STOPPED | c.paused);
        BITMAP *b = back();
        EXPECT_TRUE(shows_text(b, c.shown.x, c.shown.y, c.shown.text, c.shown.ink, GREY));
        EXPECT_TRUE(region_is(b, 160, c.hidden_y, 639, c.hidden_y + 7, GREY));
        EXPECT_TRUE(is_colour(b, c.outline_x, 300, BLUE));
        EXPECT_TRUE(is_colour(b, c.outline_x + 1, 300, GREY));
    }
}

TEST_F(OverlayTest, FramesKeepThePanelVisibleUnderTheBoxes)
{
    struct frame_case {
        int paused;
        int life;
        const char *fate_points;
        int box_left;
    };
    const std::vector<frame_case> cases = {
        {PAUSE_STOPPED | PAUSE_SCREEN, 100, "100", 160},
        {PAUSE_STOPPED | PAUSE_LOST, 0, "0", 80},
    };
    for (const frame_case &c : cases) {
        SCOPED_TRACE(c.paused);
        GAME_PAUSED = c.paused;
        life = c.life;
        display_all();
        // What reaches the screen: the box over the world, the panel below it.
        EXPECT_TRUE(is_colour(screen, c.box_left, 300, BLUE));
        EXPECT_TRUE(is_colour(screen, c.box_left + 1, 300, GREY));
        EXPECT_TRUE(shows_text(screen, 12, 554, "Fate points", (rgb{255, 255, 255}), BLACK));
        EXPECT_TRUE(shows_text(screen, 108, 554, c.fate_points, (rgb{0, 255, 255}), BLACK));
    }
}

}  // namespace
