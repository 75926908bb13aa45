// Frames that leave work undone: a stopped game's unchanged picture is not drawn
// again, a page-flipped frame is composed in memory and only the rows in which it
// differs from the page are copied, and only the panel's band is cleared under the
// tiles. After every change the frame on the screen must still be, pixel for
// pixel, the frame a drawing from nothing gives.
#include "support.h"

#include <string>
#include <vector>

namespace {

constexpr rgb MARK = {90, 60, 30};  // what a buffer holds before anything is drawn on it
constexpr int W = 800, H = 600;

BITMAP *marked_picture()
{
    BITMAP *b = create_bitmap(W, H);
    clear_to_color(b, colour(MARK));
    return b;
}

int count_colour(BITMAP *b, rgb c)
{
    int n = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            n += is_colour(b, x, y, c);
    return n;
}

// A world on the real track, with an enemy beside the train and the camera on the
// player, in either buffer mode; the pages start marked, as video memory would
// hold anything.
class RestingFrames : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        build_railroad(3);
        first_enemy = add_enemy(nullptr, player.x + 120, player.y - 40, enemy_spr, ENEMY_SIZE);
        crosshair = {30, -20};
    }

    void TearDown() override
    {
        page_flip = page_flip || vscreen[1] != nullptr;  // the teardown frees the second page then
        GameTest::TearDown();
    }

    // The game's buffers for one mode, as start-up leaves them.
    void use_mode(bool flipping)
    {
        destroy_frame_buffer();
        page_flip = flipping;
        page_num = 0;
        clear_to_color(vscreen[0], colour(MARK));
        clear_to_color(screen, colour(MARK));
        if (flipping && vscreen[1] == nullptr)
            vscreen[1] = marked_picture();
        if (!flipping && vscreen[1] != nullptr) {
            destroy_bitmap(vscreen[1]);
            vscreen[1] = nullptr;
        }
        if (flipping)
            clear_to_color(vscreen[1], colour(MARK));
        create_frame_buffer();
    }

    // The picture the player sees: the page shown last, or the screen.
    BITMAP *shown() const { return page_flip ? vscreen[1 - page_num] : screen; }

    // The frame a drawing from nothing gives for the game as it stands: one frame
    // in single-buffer mode into fresh buffers, with no earlier frame to compare
    // with or to keep. What the game's own buffers remember is forgotten after it.
    BITMAP *full_redraw()
    {
        const int saved_flip = page_flip, saved_page = page_num;
        BITMAP *saved[3] = {vscreen[0], vscreen[1], screen};
        destroy_frame_buffer();
        page_flip = 0;
        page_num = 0;
        vscreen[0] = marked_picture();
        vscreen[1] = nullptr;
        screen = marked_picture();
        display_all();
        BITMAP *redrawn = screen;
        destroy_bitmap(vscreen[0]);
        destroy_frame_buffer();
        vscreen[0] = saved[0];
        vscreen[1] = saved[1];
        screen = saved[2];
        page_flip = saved_flip;
        page_num = saved_page;
        create_frame_buffer();
        return redrawn;
    }

    // The shown frame, and the copy of one shown before it if given, against a
    // drawing from nothing. (That drawing makes the buffers again, so what it is
    // compared with is kept first.)
    ::testing::AssertionResult shows_full_redraw(BITMAP *earlier = nullptr)
    {
        BITMAP *redrawn = full_redraw();
        const std::string at = first_difference(shown(), redrawn);
        const std::string earlier_at = earlier != nullptr ? first_difference(earlier, redrawn) : "";
        const int marks = count_colour(redrawn, MARK);
        destroy_bitmap(redrawn);
        if (marks != 0)
            return ::testing::AssertionFailure() << marks << " pixels of the drawing from nothing were never drawn";
        if (!earlier_at.empty())
            return ::testing::AssertionFailure() << "the frame shown before differs at " << earlier_at;
        if (!at.empty())
            return ::testing::AssertionFailure() << "the shown frame differs at " << at;
        return ::testing::AssertionSuccess();
    }

    BITMAP *copy_of_shown() const
    {
        BITMAP *copy = create_bitmap(W, H);
        blit(shown(), copy, 0, 0, 0, 0, W, H);
        return copy;
    }

    void frames(int n)
    {
        for (int i = 0; i < n; i++)
            display_all();
    }
};

// Each change comes after enough frames that both pages (and, on a stopped game,
// the screen's memory of what it shows) hold the picture from before it.
TEST_F(RestingFrames, TheFrameAfterAChangeIsTheFullRedraw)
{
    struct change_case {
        const char *what;
        int paused_before;  // GAME_PAUSED while the earlier frames are drawn
        short page_before;
        void (*change)();
    };
    const std::vector<change_case> cases = {
        {"a help page turn", PAUSE_STOPPED | PAUSE_HELP, 2, [] { help_page_num = 3; }},
        {"the help's first page set", PAUSE_STOPPED | PAUSE_HELP, 0, [] { help_page_num = 1; }},
        {"a resume from the pause", PAUSE_STOPPED | PAUSE_SCREEN, 1, [] { GAME_PAUSED = 0; }},
        {"a resume from the help", PAUSE_STOPPED | PAUSE_HELP, 4, [] { GAME_PAUSED = 0; }},
        {"the loser box, then the winner box", PAUSE_STOPPED | PAUSE_LOST, 1,
         [] { GAME_PAUSED = PAUSE_STOPPED | PAUSE_WON; }},
        {"the player's step", 0, 1, [] { player.x += 3; }},
        {"the enemy's step", 0, 1, [] { first_enemy->x -= 1; }},
        {"the aim", 0, 1, [] { crosshair.y -= 7; }},
        {"the fate points", 0, 1, [] { life -= 4; }},
        {"the camera's move", 0, 1, [] { screen_offset.y -= 1; }},
        {"a pause over play", 0, 1, [] { GAME_PAUSED = PAUSE_STOPPED | PAUSE_SCREEN; }},
        {"a pause again after one tick and no frame", PAUSE_STOPPED | PAUSE_SCREEN, 1,
         [] {
             GAME_PAUSED = 0;
             life -= 4;  // shown by the panel, below the box
             cyclecount++;
             GAME_PAUSED = PAUSE_STOPPED | PAUSE_SCREEN;
         }},
    };
    for (bool flipping : {true, false})
        for (const change_case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (flipping ? ", page flipping" : ", one buffer"));
            use_mode(flipping);
            ah_scroll_screen();
            GAME_PAUSED = c.paused_before;
            help_page_num = c.page_before;
            life = 100;
            frames(3);
            ASSERT_TRUE(shows_full_redraw()) << "before the change";
            frames(3);
            c.change();
            display_all();
            BITMAP *changed = copy_of_shown();
            // The next frame goes to the page that still holds the picture from
            // before the change. (A new tick, so that a stopped game draws it too.)
            cyclecount++;
            display_all();
            EXPECT_TRUE(shows_full_redraw(changed)) << "the frame of the change, and the one after it";
            destroy_bitmap(changed);
        }
}

// Page flipping sends the X server's window only the parts in which the new
// frame differs from the one it shows: after every flip the window shows the page
// turned to, whole (and the pages are full redraws, as the test above shows).
TEST_F(RestingFrames, TheWindowGetsWhatChangedAndShowsEveryFrameWhole)
{
    constexpr int PLAY_FIELD_H = H - HUD_HEIGHT;
    constexpr window_part WHOLE = {0, 0, W, H};
    constexpr window_part PAUSE_BOX = {160, 120, 641, 481};  // the grey box and its blue frame
    struct step_case {
        const char *what;
        void (*change)();
        int fewest_pixels, most_pixels;  // sent to the window by the frame after the change
        window_part within;              // where every part sent lies
    };
    const std::vector<step_case> steps = {
        {"the first frame", [] {}, W * H, W * H, WHOLE},
        {"the same frame again", [] {}, 0, 0, WHOLE},
        {"the fate points", [] { life -= 4; }, 1, 8 * 8 * 3, {0, PLAY_FIELD_H, W / 4, H}},
        {"the player's step", [] { player.x += 3; }, 1, W * PLAY_FIELD_H / 8, {0, 0, W, PLAY_FIELD_H}},
        {"a pause over play", [] { GAME_PAUSED = PAUSE_STOPPED | PAUSE_SCREEN; }, 1, W * H, PAUSE_BOX},
        {"the resume", [] { GAME_PAUSED = 0; }, 1, W * H, PAUSE_BOX},
        {"the camera's move", [] { screen_offset.y -= 1; }, 1, W * H, WHOLE},
        {"nothing after it", [] {}, 0, 0, WHOLE},
    };
    use_mode(true);
    window_double window(W, H, MARK);
    ah_scroll_screen();
    for (const step_case &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        display_all();
        EXPECT_EQ(first_difference(window.picture(), shown()), "") << "the window shows the page turned to";
        const window_part box = window.sent_box();
        const int sent = window.take_pixels_sent();
        EXPECT_GE(sent, step.fewest_pixels);
        EXPECT_LE(sent, step.most_pixels);
        if (sent > 0) {
            EXPECT_GE(box.left, step.within.left);
            EXPECT_GE(box.top, step.within.top);
            EXPECT_LE(box.right, step.within.right);
            EXPECT_LE(box.bottom, step.within.bottom);
        }
    }
    // Last: the drawing from nothing makes the buffers again, and new pages are
    // sent whole.
    EXPECT_TRUE(shows_full_redraw());
}

// Video pages made afresh hold nothing of the picture the game last showed.
TEST_F(RestingFrames, NewPagesGetAFrameEvenWhenTheStoppedPictureIsUnchanged)
{
    for (bool flipping : {true, false}) {
        SCOPED_TRACE(flipping ? "page flipping" : "one buffer");
        use_mode(flipping);
        GAME_PAUSED = PAUSE_STOPPED | PAUSE_SCREEN;
        frames(2);
        use_mode(flipping);  // the buffers made again, as start-up makes them
        display_all();
        EXPECT_TRUE(shows_full_redraw());
    }
}

// Keys and buttons held on the pause screen leave the world where it stood: every
// frame shown while paused is the frozen world under the box, and so is the
// first frame of play after the resume.
TEST_F(RestingFrames, WhatIsHeldDuringThePauseNeitherMovesTheWorldNorShows)
{
    static constexpr int HELD[] = {KEY_LEFT, KEY_UP, KEY_SPACE, KEY_BACKSPACE};
    use_mode(true);
    ah_scroll_screen();
    display_all();
    const point player_before = {player.x, player.y}, enemy_before = {first_enemy->x, first_enemy->y};
    const point aim_before = crosshair, camera_before = screen_offset;
    std::vector<BITMAP *> paused_frames;
    int n = 0;
    on_wait = [&](int) {
        n++;
        if (n == 1)
            key[KEY_P] = 0;  // the press that opened the pause ends
        if (n == 2) {
            for (int k : HELD)
                key[k] = 1;
            mouse_b = 3;
        }
        if (n == 3 || n == 6) {
            BITMAP *copy = create_bitmap(W, H);
            blit(shown(), copy, 0, 0, 0, 0, W, H);
            paused_frames.push_back(copy);
        }
        if (n == 7) {
            for (int k : HELD)
                key[k] = 0;
            mouse_b = 0;
            key[KEY_P] = 1;  // close
        }
        if (n == 8)
            key[KEY_P] = 0;
    };
    key[KEY_P] = 1;
    cyclecount = 2;  // an even tick: the crosshair does not follow the mouse in it
    get_input();
    on_wait = nullptr;
    ASSERT_EQ(GAME_PAUSED, 0);
    EXPECT_EQ(player.x, player_before.x);
    EXPECT_EQ(player.y, player_before.y);
    EXPECT_EQ(first_enemy->x, enemy_before.x);
    EXPECT_EQ(first_enemy->y, enemy_before.y);
    EXPECT_EQ(crosshair.x, aim_before.x);
    EXPECT_EQ(crosshair.y, aim_before.y);
    EXPECT_EQ(screen_offset.x, camera_before.x);
    EXPECT_EQ(screen_offset.y, camera_before.y);

    GAME_PAUSED = PAUSE_STOPPED | PAUSE_SCREEN;
    BITMAP *redrawn = full_redraw();
    ASSERT_EQ(paused_frames.size(), 2u);
    for (BITMAP *f : paused_frames) {
        EXPECT_EQ(first_difference(f, redrawn), "") << "a frame shown while paused";
        destroy_bitmap(f);
    }
    destroy_bitmap(redrawn);
    GAME_PAUSED = 0;
    display_all();
    EXPECT_TRUE(shows_full_redraw()) << "the first frame of play after the resume";
}

// The clear is left to the tiles wherever they reach: at the pattern's jumps, at
// a camera before the world's origin and with a tile smaller than its step, no
// pixel of the frame keeps what the buffer held before it.
TEST_F(RestingFrames, NoPixelOfAFrameKeepsWhatTheBufferHeld)
{
    struct camera_case {
        point offset;
        int tile;  // side of the background picture
    };
    const std::vector<camera_case> cases = {
        {{3800, 29800}, 64}, {{799, 599}, 64}, {{800, 600}, 64}, {{0, 0}, 64},
        {{-5, 100}, 64},     {{100, -30}, 64}, {{3800, 29800}, 40},
    };
    for (const camera_case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.offset.x << ", " << c.offset.y << ", tile " << c.tile);
        if (bground->w != c.tile) {
            destroy_bitmap(bground);
            bground = create_bitmap(c.tile, c.tile);
            clear_to_color(bground, colour(BGROUND_RGB));
        }
        use_mode(true);
        screen_offset = c.offset;
        display_all();
        EXPECT_EQ(count_colour(shown(), MARK), 0);
        EXPECT_TRUE(is_colour(shown(), 2, 20, c.offset.x < 0 || c.offset.y < 0 ? rgb{0, 0, 0} : BGROUND_RGB))
            << "near the top-left corner: a tile, or black where none reaches";
    }
}

}  // namespace
